import QtQuick
import QtQuick.Controls.Basic as Basic
import Marovine

// A round button over a profile's hero photo: a white icon on the scrim colour at 34 %, readable on
// any picture, with 4 points of room around the circle.
Item {
    id: button
    property int icon: 0
    property string tooltip: ""
    signal pressed
    width: 48
    height: 48

    Rectangle {
        anchors.centerIn: parent
        width: 40
        height: 40
        radius: 20
        color: Qt.rgba(Theme.scrim.r, Theme.scrim.g, Theme.scrim.b, 0.34)
        Icon {
            anchors.centerIn: parent
            codePoint: button.icon
            size: 24
            color: "white"
        }
    }
    TapHandler {
        onTapped: button.pressed()
    }
    HoverHandler {
        id: hover
    }
    Basic.ToolTip.visible: hover.hovered && button.tooltip !== ""
    Basic.ToolTip.delay: 800
    Basic.ToolTip.text: button.tooltip
}
