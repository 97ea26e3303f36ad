import QtQuick
import Marovine

// An elevated button whose label shrinks to fit its width.
Rectangle {
    id: button
    property string text
    signal clicked

    implicitWidth: 140
    implicitHeight: 44
    radius: height / 2
    color: Theme.elevatedButtonBackground
    border.width: Theme.dark ? 1 : 0
    border.color: Theme.outlineVariant

    // Elevation: a soft shadow under the button.
    Rectangle {
        z: -1
        anchors.fill: parent
        anchors.topMargin: 2
        anchors.bottomMargin: -2
        radius: parent.radius
        color: Theme.withOpacity(Theme.shadow, 0.18)
    }
    ThemedText {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 8
        textStyle: Theme.labelLarge
        color: Theme.primary
        text: button.text
    }
    Rectangle {
        anchors.fill: parent
        radius: parent.radius
        color: Theme.primary
        opacity: press.pressed ? 0.12 : 0
    }
    MouseArea {
        id: press
        anchors.fill: parent
        onClicked: button.clicked()
    }
    Accessible.role: Accessible.Button
    Accessible.name: text
}
