import QtQuick
import Marovine

// A size × size box with a ring of dashes around its centred child (the add-a-venue button).
Item {
    id: root
    property real size: 40
    property color color: Theme.onSurface
    property real strokeWidth: 1.6
    property int dashCount: 20
    property real dashFraction: 0.5
    default property alias content: centre.data

    implicitWidth: size
    implicitHeight: size

    DashedCirclePicture {
        anchors.fill: parent
        color: root.color
        strokeWidth: root.strokeWidth
        dashCount: root.dashCount
        dashFraction: root.dashFraction
    }
    Item {
        id: centre
        anchors.centerIn: parent
        width: childrenRect.width
        height: childrenRect.height
    }
}
