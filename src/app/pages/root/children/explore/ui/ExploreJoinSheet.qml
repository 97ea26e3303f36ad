import QtQuick
import QtQuick.Controls.Basic as Basic
import Marovine

// Asks the host to join: a message (empty sends the greeting), cancel and send. Closes with
// the message on send.
Item {
    id: sheet
    objectName: "exploreJoinSheet"
    property string hostName: ""
    implicitHeight: column.implicitHeight + 16

    Column {
        id: column
        x: 16
        width: sheet.width - 32
        spacing: 12
        ThemedText {
            width: parent.width
            wrapMode: Text.WordWrap
            textStyle: Theme.titleMedium
            text: Tr.args("saySomethingToTemplate", [sheet.hostName])
        }
        Basic.TextField {
            id: message
            objectName: "joinMessage"
            width: parent.width
            placeholderText: Tr.t("canIJoin")
            placeholderTextColor: Theme.onSurfaceVariant
            color: Theme.onSurface
            font.pixelSize: 16
            background: Rectangle {
                radius: Theme.textFieldRadius
                color: "transparent"
                border.width: 1
                border.color: Theme.outline
            }
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            SheetTextButton {
                objectName: "joinCancel"
                text: Tr.t("cancel")
                onClicked: sheet.OverlayEntry.close()
            }
            SheetTextButton {
                objectName: "joinSend"
                text: Tr.t("send")
                onClicked: sheet.OverlayEntry.close(message.text)
            }
        }
    }
}
