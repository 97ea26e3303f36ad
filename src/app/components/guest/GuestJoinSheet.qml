import QtQuick
import QtQuick.Controls.Basic
import Marovine

// A signed-out visitor joins an activity, or a venue's room, as a guest: a photo and a name. The
// venue's form shows how to take the face photo.
Item {
    id: sheet
    objectName: "guestJoinSheet"
    property QtObject logic: null
    readonly property bool busy: logic ? logic.busy : false
    readonly property bool forVenue: logic ? logic.forVenue : false

    implicitHeight: column.implicitHeight + 16

    Column {
        id: column
        x: 16
        width: parent.width - 32
        spacing: 16
        ThemedText {
            width: parent.width
            textStyle: Theme.titleMedium
            text: Tr.t("guestJoinDialogTitle")
        }
        ThemedText {
            width: parent.width
            wrapMode: Text.Wrap
            color: Theme.onSurfaceVariant
            text: Tr.t(sheet.forVenue ? "storeGuestJoinDialogHint" : "guestJoinDialogHint")
        }
        // The venue's form shows how the face photo should look (a looping tip, so only there).
        Loader {
            width: parent.width
            active: sheet.forVenue
            visible: active
            sourceComponent: Column {
                objectName: "guestJoinFaceTip"
                spacing: 4
                CatGirlFacePhotoTipAnimation {
                    anchors.horizontalCenter: parent.horizontalCenter
                    size: 99
                    duration: 2400
                }
                ThemedText {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textStyle: Theme.bodySmall
                    color: Theme.onSurfaceVariant
                    text: Tr.t("guestJoinFacePhotoAnimationCaption")
                }
            }
        }
        Item {
            objectName: "guestJoinPhoto"
            width: 96
            height: 96
            anchors.horizontalCenter: parent.horizontalCenter
            Image {
                id: picked
                anchors.fill: parent
                opacity: 0
                source: sheet.logic ? sheet.logic.photoUrl : ""
                fillMode: Image.PreserveAspectCrop
                sourceSize.width: 192
                onStatusChanged: if (status === Image.Ready) pickedCircle.refresh()
            }
            CirclePicture {
                id: pickedCircle
                anchors.fill: parent
                source: picked
                visible: sheet.logic && sheet.logic.hasPhoto && picked.status === Image.Ready
            }
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                visible: !(sheet.logic && sheet.logic.hasPhoto && picked.status === Image.Ready)
                color: Theme.surfaceContainerHighest
                Icon {
                    anchors.centerIn: parent
                    codePoint: 0xE439
                    size: 36
                    color: Theme.onSurfaceVariant
                }
            }
            TapHandler { onTapped: if (!sheet.busy) sheet.logic.choosePhoto() }
        }
        TextField {
            id: nameField
            objectName: "guestJoinName"
            width: parent.width
            enabled: !sheet.busy
            placeholderText: Tr.t("guestJoinNameHint")
            placeholderTextColor: Theme.withOpacity(Theme.onSurface, 0.5)
            color: Theme.onSurface
            font.family: Theme.bodyLarge.family
            font.pixelSize: Theme.bodyLarge.size
            font.capitalization: Font.Capitalize
            onAccepted: if (sheet.forVenue && !sheet.busy) sheet.logic.submit(text)
            background: Rectangle {
                radius: 8
                color: "transparent"
                border.color: nameField.activeFocus ? Theme.primary : Theme.outline
            }
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            SheetTextButton {
                objectName: "guestJoinCancel"
                enabled: !sheet.busy
                text: Tr.t("cancel")
                onClicked: OverlayEntry.close()
            }
            Rectangle {
                objectName: "guestJoinSubmit"
                width: Math.max(96, submitLabel.implicitWidth + 32)
                height: 40
                radius: 20
                color: sheet.busy ? Theme.surfaceContainerHigh : Theme.primary
                ThemedText {
                    id: submitLabel
                    anchors.centerIn: parent
                    visible: !sheet.busy
                    textStyle: Theme.labelLarge
                    color: Theme.onPrimary
                    text: Tr.t("guestJoinSubmit")
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    visible: sheet.busy
                    running: Decorations.mayRun && visible
                    width: 24
                    height: 24
                }
                TapHandler { onTapped: if (!sheet.busy) sheet.logic.submit(nameField.text) }
            }
        }
    }
}
