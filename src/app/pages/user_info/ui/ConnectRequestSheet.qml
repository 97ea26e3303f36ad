import QtQuick
import QtQuick.Controls.Basic
import Marovine

// The connect request: one line that starts with a ready-made text, cancel and send. Send hands
// the text as it stands to the profile page (the ready-made one again when it was cleared), which
// closes the sheet once the request went.
Item {
    id: sheet
    objectName: "connectRequestSheet"
    property string title: ""
    property QtObject logic: null

    implicitHeight: column.implicitHeight + 16

    Column {
        id: column
        x: 16
        width: parent.width - 32
        spacing: 24
        ThemedText {
            objectName: "connectRequestTitle"
            width: parent.width
            textStyle: Theme.titleMedium
            wrapMode: Text.Wrap
            text: sheet.title
        }
        TextField {
            id: field
            objectName: "connectRequestMessage"
            width: parent.width
            text: Tr.t("canIConnect")
            placeholderText: Tr.t("canIConnect")
            placeholderTextColor: Theme.withOpacity(Theme.onSurface, 0.5)
            color: Theme.onSurface
            font.family: Theme.bodyLarge.family
            font.pixelSize: Theme.bodyLarge.size
            leftPadding: 0
            rightPadding: 0
            background: Rectangle {
                color: "transparent"
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: field.activeFocus ? 2 : 1
                    color: Theme.onPrimaryContainer
                }
            }
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            SheetTextButton {
                objectName: "connectRequestCancel"
                text: Tr.t("cancel")
                onClicked: OverlayEntry.close()
            }
            SheetTextButton {
                objectName: "connectRequestSend"
                text: Tr.t("send")
                onClicked: if (sheet.logic) sheet.logic.requestSendConnectRequest(field.text)
            }
        }
    }
}
