import QtQuick
import QtQuick.Controls.Basic as Basic
import Marovine

// The full-screen dialog that starts a listing: its name, for a stay the host's status, the space
// and the most guests, and a description. The form is the tab's: cancelling keeps what was typed;
// the dialog closes once the listing is created.
Item {
    id: dialog
    objectName: "createListingDialog"
    property MyListingsLogic logic

    Connections {
        target: dialog.logic
        function onCreated() { dialog.OverlayEntry.close(true) }
    }

    component Heading: ThemedText {
        width: parent ? parent.width : implicitWidth
        wrapMode: Text.Wrap
        textStyle: Theme.titleMedium
    }

    Flickable {
        id: scroll
        anchors.fill: parent
        contentHeight: column.implicitHeight + 48
        clip: true
        // Keeps the focused field above the keyboard.
        bottomMargin: Qt.inputMethod.keyboardRectangle.height

        Column {
            id: column
            x: 24
            y: 24
            width: parent.width - 48
            spacing: 12

            Heading { text: dialog.logic ? dialog.logic.nameLabel : "" }
            SheetField {
                id: nameField
                objectName: "listingNameField"
                width: parent.width
                // Characters as a reader counts them: an emoji or a flag is one.
                validator: GraphemeLimit {
                    id: nameLimit
                    maximum: dialog.logic ? dialog.logic.nameMaxLength : 20
                }
                text: dialog.logic ? dialog.logic.name : ""
                onTextChanged: if (dialog.logic && dialog.logic.name !== text) dialog.logic.name = text
                Component.onCompleted: forceActiveFocus()
            }
            ThemedText {
                objectName: "listingNameCounter"
                anchors.right: parent.right
                text: nameLimit.count(nameField.text) + "/" + nameLimit.maximum
                textStyle: Theme.bodySmall
                color: Theme.onSurfaceVariant
            }

            Column {
                width: parent.width
                spacing: 12
                visible: dialog.logic !== null && dialog.logic.isStay

                Heading { text: Tr.t("staysStatus") }
                ListingChoiceChips {
                    width: parent.width
                    namePrefix: "statusChip_"
                    options: [{ value: "accepting", label: Tr.t("staysStatusAccepting") },
                              { value: "maybe", label: Tr.t("staysStatusMaybe") },
                              { value: "notAccepting", label: Tr.t("staysStatusNot") }]
                    chosen: dialog.logic ? dialog.logic.hostStatus : ""
                    onPicked: (value) => dialog.logic.hostStatus = value
                }
                Heading { text: Tr.t("staysSpaceType") }
                ListingChoiceChips {
                    width: parent.width
                    namePrefix: "spaceChip_"
                    options: [{ value: "couch", label: Tr.t("staysSpaceCouch") },
                              { value: "privateRoom", label: Tr.t("staysSpacePrivateRoom") },
                              { value: "sharedRoom", label: Tr.t("staysSpaceSharedRoom") },
                              { value: "floor", label: Tr.t("staysSpaceFloor") }]
                    chosen: dialog.logic ? dialog.logic.space : ""
                    onPicked: (value) => dialog.logic.space = value
                }
                Heading { text: Tr.t("staysMaxGuests") }
                NumField {
                    objectName: "listingGuests"
                    width: parent.width
                    initialValue: dialog.logic ? dialog.logic.guests : 1
                    minimum: 1
                    maximum: 19
                    callback: dialog.logic ? dialog.logic.setGuests : null
                }
            }

            Heading {
                text: Tr.t(dialog.logic && dialog.logic.isStay ? "staysAboutHome" : "description")
            }
            Basic.TextArea {
                id: descriptionField
                objectName: "listingDescriptionField"
                readonly property real lineHeight: fontMetrics.lineSpacing
                width: parent.width
                // From three to eight lines, then it scrolls with the dialog.
                height: Math.max(3 * lineHeight, Math.min(8 * lineHeight, contentHeight))
                        + topPadding + bottomPadding
                padding: 12
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                color: Theme.onSurface
                font.family: Theme.bodyLarge.family
                font.pointSize: Theme.bodyLarge.pointSize
                placeholderText: Tr.t("detailsHint")
                placeholderTextColor: Theme.onSurfaceVariant
                selectionColor: Theme.withOpacity(Theme.primary, 0.3)
                text: dialog.logic ? dialog.logic.description : ""
                GraphemeLimit {
                    id: descriptionLimit
                    maximum: dialog.logic ? dialog.logic.descriptionMaxLength : 500
                }
                onTextChanged: {
                    const kept = descriptionLimit.leading(text).length
                    if (kept < length) {
                        remove(kept, length)
                        return
                    }
                    if (dialog.logic && dialog.logic.description !== text)
                        dialog.logic.description = text
                }
                background: Rectangle {
                    radius: Theme.textFieldRadius
                    color: "transparent"
                    border.width: descriptionField.activeFocus ? 2 : 1
                    border.color: descriptionField.activeFocus ? Theme.primary : Theme.outline
                }
                FontMetrics {
                    id: fontMetrics
                    font: descriptionField.font
                }
            }
            ThemedText {
                objectName: "listingDescriptionCounter"
                anchors.right: parent.right
                text: descriptionLimit.count(descriptionField.text) + "/" + descriptionLimit.maximum
                textStyle: Theme.bodySmall
                color: Theme.onSurfaceVariant
            }

            Row {
                width: parent.width
                spacing: 12
                PillButton {
                    objectName: "listingCancel"
                    width: (parent.width - parent.spacing) / 2
                    filled: false
                    text: Tr.t("cancel")
                    onClicked: dialog.OverlayEntry.close()
                }
                PillButton {
                    objectName: "listingCreate"
                    width: (parent.width - parent.spacing) / 2
                    text: Tr.t("create")
                    onClicked: dialog.logic.requestCreate()
                }
            }
        }
    }
}
