import QtQuick
import Marovine

// Pulses its child's opacity from `minimumOpacity` up to 1 and back, one way per `period`; a new
// period or minimum takes effect without restarting the pulse. It stands still while its window is
// away (Decorations) or it is hidden.
Item {
    id: fade
    property real minimumOpacity: 0.35
    property int period: 780
    default property alias content: holder.data

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        anchors.fill: parent
        opacity: fade.minimumOpacity + (1 - fade.minimumOpacity) * pulse.value

        DecorativeWave {
            id: pulse
            running: Decorations.mayRun && fade.visible
            period: fade.period
        }
    }
}
