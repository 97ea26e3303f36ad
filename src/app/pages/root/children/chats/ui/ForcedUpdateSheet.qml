import QtQuick
import Marovine

// The update that must be had: a sheet over the whole tab that nothing closes, whose one button
// opens the app's page in the store.
Item {
    id: sheet
    property ChatLogic logic: null
    visible: logic !== null && logic.forcedUpdate

    // Takes every tap and key outside the sheet: the sheet stays.
    Rectangle {
        anchors.fill: parent
        color: Theme.scrim
        opacity: 0.4
    }
    MouseArea {
        anchors.fill: parent
        preventStealing: true
        onWheel: (wheel) => { wheel.accepted = true }
    }

    Rectangle {
        objectName: "forcedUpdateSheet"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: content.implicitHeight + 24 + 38
        radius: 28
        color: Theme.surfaceContainerLow
        // Square bottom corners: the sheet sits on the window's foot.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.radius
            color: parent.color
        }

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
                onClicked: sheet.logic.downloadApp()
            }
        }
    }
}
