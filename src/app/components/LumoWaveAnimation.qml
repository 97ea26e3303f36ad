import QtQuick
import Marovine

// Lumo waving: its body stands still while its hand swings from -22 to +3 degrees about the
// shoulder and back, `duration` ms each way. The view keeps the artwork's aspect in the width it
// is given.
Item {
    id: lumo
    property int duration: 900
    // The swing's value, 0..1 and back.
    property real progress: 0
    readonly property point pivot: MascotMotion.lumoPivot(width)

    implicitWidth: 120
    implicitHeight: width / MascotMotion.lumoAspect

    SequentialAnimation on progress {
        objectName: "mascotLoop"
        running: Decorations.mayRun && lumo.visible
        loops: Animation.Infinite
        NumberAnimation { from: 0; to: 1; duration: lumo.duration }
        NumberAnimation { from: 1; to: 0; duration: lumo.duration }
    }

    Image {
        objectName: "lumoBody"
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        width: lumo.width
        height: lumo.width / MascotMotion.lumoAspect
        sourceSize: Qt.size(width * 2, height * 2)
        source: "qrc:/marovine/characters/lumo/frames/wave_upper_base.svg"
    }
    Image {
        objectName: "lumoHand"
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        width: lumo.width
        height: lumo.width / MascotMotion.lumoAspect
        sourceSize: Qt.size(width * 2, height * 2)
        source: "qrc:/marovine/characters/lumo/frames/wave_upper_hand.svg"
        transform: Rotation {
            origin.x: lumo.pivot.x
            origin.y: lumo.pivot.y
            angle: MascotMotion.lumoHandAngle(lumo.progress)
        }
    }
}
