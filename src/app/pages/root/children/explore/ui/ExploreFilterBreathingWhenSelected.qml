import QtQuick
import Marovine

// While `selected`, slowly grows its child to 1.14 times its size and back, 1.6 s each way, over
// and over; deselected, the child is back at its own size at once.
Item {
    id: pulse
    property bool selected: false
    default property alias content: holder.data

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        objectName: "breathingHolder"
        anchors.fill: parent
        transformOrigin: Item.Center

        SequentialAnimation on scale {
            id: breathing
            running: pulse.selected && Decorations.mayRun && pulse.visible
            loops: Animation.Infinite
            onRunningChanged: if (!running) holder.scale = 1
            NumberAnimation { from: 1; to: 1.14; duration: 1600; easing.type: Easing.InOutQuad }
            NumberAnimation { from: 1.14; to: 1; duration: 1600; easing.type: Easing.InOutQuad }
        }
    }
}
