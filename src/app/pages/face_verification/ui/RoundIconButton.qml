import QtQuick
import Marovine

// A circular raised button around a 36-point icon.
Item {
    id: button
    property int codePoint
    property color iconColor: Theme.primary
    property color fillColor: "white"
    property real elevation: 5
    signal clicked

    width: 36 + 2 * 12
    height: width

    Rectangle {
        anchors.fill: parent
        anchors.topMargin: button.elevation / 2
        anchors.bottomMargin: -button.elevation / 2
        radius: width / 2
        color: Theme.withOpacity(Theme.shadow, 0.25)
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: button.fillColor
        opacity: press.pressed ? 0.85 : 1
    }
    Icon {
        anchors.centerIn: parent
        codePoint: button.codePoint
        size: 36
        color: button.iconColor
    }
    MouseArea {
        id: press
        anchors.fill: parent
        onClicked: button.clicked()
    }
    Accessible.role: Accessible.Button
}
