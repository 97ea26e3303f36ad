import QtQuick
import Marovine

// An indeterminate circular progress indicator: a three-quarter arc turning in the primary colour.
DashedCirclePicture {
    id: ring
    color: Theme.primary
    strokeWidth: 4
    dashCount: 1
    dashFraction: 0.75
    implicitWidth: 36
    implicitHeight: 36

    RotationAnimation on rotation {
        from: 0
        to: 360
        duration: 1100
        loops: Animation.Infinite
        running: Decorations.mayRun && ring.visible
    }
}
