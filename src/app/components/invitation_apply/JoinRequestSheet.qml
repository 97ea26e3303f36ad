import QtQuick
import QtQuick.Controls.Basic
import Marovine

// A member's request to join: one line with a ready-made text, cancel and send.
Item {
    id: sheet
    objectName: "joinRequestSheet"
    property QtObject logic: null

    implicitHeight: column.implicitHeight + 16

    Column {
        id: column
        x: 16
        width: parent.width - 32
        spacing: 24
        ThemedText {
            objectName: "joinRequestTitle"
            width: parent.width
            textStyle: Theme.titleMedium
            wrapMode: Text.Wrap
            text: sheet.logic ? sheet.logic.title : ""
        }
        TextField {
            id: field
            objectName: "joinRequestMessage"
            width: parent.width
            text: Tr.t("canIJoin")
            placeholderText: Tr.t("canIJoin")
            placeholderTextColor: Theme.withOpacity(Theme.onSurface, 0.5)
            color: Theme.onSurface
            font.family: Theme.bodyLarge.family
            font.pixelSize: Theme.bodyLarge.size
            leftPadding: 0
            rightPadding: 0
            enabled: !(sheet.logic && sheet.logic.busy)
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
                objectName: "joinRequestCancel"
                text: Tr.t("cancel")
                onClicked: OverlayEntry.close()
            }
            SheetTextButton {
                objectName: "joinRequestSend"
                text: Tr.t("send")
                onClicked: if (sheet.logic) sheet.logic.send(field.text)
            }
        }
    }
}
