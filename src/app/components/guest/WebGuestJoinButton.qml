import QtQuick
import Marovine

// The two join buttons of an invitation: the quick join (primary) and the request to join
// (tertiary container). The guest action bar and the apply footers draw them the same way.
Rectangle {
    id: button
    property bool quick: true
    property string label: quick ? Tr.t("quickJoinGuest") : Tr.t("applyToJoin")
    signal clicked

    implicitHeight: 52
    implicitWidth: content.implicitWidth + 32
    radius: height / 2
    color: quick ? Theme.primary : Theme.tertiaryContainer
    opacity: press.pressed ? 0.85 : 1

    Row {
        id: content
        anchors.centerIn: parent
        width: Math.min(implicitWidth, button.width - 24)
        spacing: 8
        Icon {
            id: icon
            anchors.verticalCenter: parent.verticalCenter
            codePoint: button.quick ? 0xEA77 : 0xE7FE
            size: 20
            color: labelText.color
        }
        ThemedText {
            id: labelText
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, button.width - 24 - icon.width - content.spacing)
            textStyle: Theme.titleSmall
            font.weight: Font.Medium
            maximumLineCount: 1
            elide: Text.ElideRight
            color: button.quick ? Theme.onPrimary : Theme.onTertiaryContainer
            text: button.label
        }
    }
    MouseArea {
        id: press
        anchors.fill: parent
        onClicked: button.clicked()
    }
}
