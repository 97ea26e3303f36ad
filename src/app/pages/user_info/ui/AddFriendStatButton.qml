import QtQuick
import Marovine

// The connect button beside the counters: filled in the primary colour with an add-person mark
// while the two are not connected (a tap asks to connect), an outlined, inert check mark once they
// are. It is as wide as its wider label, so it keeps its width when the state changes.
Rectangle {
    id: button
    objectName: "addFriendStatButton"
    property bool connected: false
    signal tapped

    readonly property color ink: connected ? Theme.onSurface : Theme.onPrimary
    implicitWidth: Math.max(connectedLabel.implicitWidth, connectLabel.implicitWidth) + 28
    implicitHeight: column.implicitHeight + 16
    radius: 12
    color: connected ? "transparent" : Theme.primary
    border.width: connected ? 1 : 0
    border.color: Theme.withOpacity(Theme.onSurface, 0.6)
    Accessible.role: Accessible.Button
    Accessible.name: label.text

    Column {
        id: column
        anchors.centerIn: parent
        spacing: 2
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            codePoint: button.connected ? 0xE5CA : 0xE7FE
            size: 14
            color: button.ink
        }
        Item {
            width: Math.max(connectedLabel.implicitWidth, connectLabel.implicitWidth)
            height: label.implicitHeight
            // Both labels laid out unseen, so the button takes the width of the wider one.
            ThemedText {
                id: connectedLabel
                visible: false
                text: Tr.t("profileStatConnected")
                textStyle: Theme.labelLarge
                font.pixelSize: 13
                font.weight: Font.Bold
            }
            ThemedText {
                id: connectLabel
                visible: false
                text: Tr.t("webProfileGuestAddFriend")
                textStyle: Theme.labelLarge
                font.pixelSize: 13
                font.weight: Font.Bold
            }
            ThemedText {
                id: label
                objectName: "addFriendStatLabel"
                anchors.horizontalCenter: parent.horizontalCenter
                text: button.connected ? connectedLabel.text : connectLabel.text
                textStyle: Theme.labelLarge
                font.pixelSize: 13
                font.weight: Font.Bold
                color: button.ink
            }
        }
    }
    TapHandler {
        enabled: !button.connected
        onTapped: button.tapped()
    }
}
