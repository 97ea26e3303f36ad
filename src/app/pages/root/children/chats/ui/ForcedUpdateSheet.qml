import QtQuick
import Marovine

// The update that must be had, as the content of a sheet over the whole window that nothing
// closes: its one button opens the app's page in the store.
Item {
    id: sheet
    objectName: "forcedUpdateSheet"
    property ChatLogic logic: null
    implicitHeight: content.implicitHeight + 24 + 38

    Column {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 28
        anchors.rightMargin: 28
        anchors.topMargin: 24
        spacing: 10

        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            codePoint: 0xE923
            size: 68
            color: Theme.onSurface
        }
        ThemedText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Tr.t("newVersionAvailable")
            textStyle: Theme.headlineMedium
        }
        ThemedText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Tr.t("updateWarning")
            textStyle: Theme.bodySmall
        }
        Item { width: 1; height: 14 }
        ContinueButton {
            objectName: "forcedUpdateButton"
            width: parent.width
            text: Tr.t("update")
            onClicked: if (sheet.logic) sheet.logic.downloadApp()
        }
    }
}
