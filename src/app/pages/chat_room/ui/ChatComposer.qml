import QtQuick
import QtQuick.Controls.Basic as Basic
import Marovine

// The composer card: the quote being answered, the attachment toggle, the text field (growing to
// 120 points, then scrolling), the emoji toggle and the send button, shown while the text holds
// anything; under it the attachment or the emoji panel. Enter sends when the member's setting
// says so; Shift+Enter, or Enter otherwise, starts a new line. Ctrl+V of a picture, or of a
// picture file's path, offers it for sending.
Rectangle {
    id: composer
    objectName: "chatComposer"
    property ChatRoomLogic logic: null
    readonly property bool readOnly: logic !== null && logic.readOnlyText !== ""
    readonly property int menuIndex: logic ? logic.composer.menuIndex : 0
    implicitHeight: column.implicitHeight + 16
    // Where the emoji toggle hands the keyboard back.
    function focusField() { field.forceActiveFocus() }
    color: Theme.surfaceContainerLow

    Rectangle { width: parent.width; height: 1; color: Theme.outlineVariant }

    Column {
        id: column
        x: 12; y: 8
        width: parent.width - 24
        spacing: 6

        // The draft's link as it will be sent, in one row: its picture, its title (or its site),
        // and the cross that sends the text without it.
        Item {
            id: previewStrip
            objectName: "composerLinkPreview"
            readonly property var card: composer.logic ? composer.logic.composer.linkPreview : ({})
            readonly property string picture: card.imageUrl || ""
            visible: card.url !== undefined && !composer.readOnly
            width: parent.width
            height: visible ? 40 : 0
            Rectangle {
                id: previewPicture
                visible: previewStrip.picture !== ""
                width: visible ? 36 : 0
                height: 36
                radius: 6
                anchors.verticalCenter: parent.verticalCenter
                color: "transparent"
                clip: true
                // A picture that does not load leaves its square empty.
                Image {
                    anchors.fill: parent
                    source: previewStrip.picture
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                }
            }
            ThemedText {
                objectName: "composerLinkPreviewTitle"
                anchors.left: previewPicture.right
                anchors.leftMargin: previewPicture.visible ? 8 : 0
                anchors.right: previewClose.left
                anchors.verticalCenter: parent.verticalCenter
                text: previewStrip.card.title || previewStrip.card.site || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                textStyle: Theme.bodyMedium
            }
            Basic.ToolButton {
                id: previewClose
                objectName: "composerLinkPreviewClose"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 36; height: 36
                background: null
                contentItem: Icon { codePoint: 0xe5cd; size: 18; color: Theme.onSurfaceVariant }
                onClicked: composer.logic.composer.dismissComposerLinkPreview()
            }
        }

        QuoteStrip {
            objectName: "composerQuote"
            visible: composer.logic && composer.logic.composer.isQuoting && !composer.readOnly
            width: parent.width
            closable: true
            senderName: composer.logic ? composer.logic.composer.quoteSenderName : ""
            preview: composer.logic ? composer.logic.composer.quotePreview : ""
            look: composer.logic ? composer.logic.composer.quoteLook : ({})
            accent: look.own === true ? Theme.tertiaryContainer : Theme.primary
            textColor: Theme.onSurface
            onClosed: composer.logic.composer.cancelQuote()
        }

        MentionChips {
            visible: composer.logic !== null && composer.logic.mentions.hasMentions && !composer.readOnly
            width: parent.width
            mentions: composer.logic ? composer.logic.mentions : null
        }

        // The room can only be read now; the composer says why.
        ThemedText {
            objectName: "composerReadOnly"
            visible: composer.readOnly
            width: parent.width
            topPadding: 10
            bottomPadding: 10
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textStyle: Theme.bodyMedium
            color: Theme.onSurfaceVariant
            text: composer.logic ? composer.logic.readOnlyText : ""
        }

        Row {
            width: parent.width
            spacing: 8
            visible: !composer.readOnly
            Basic.RoundButton {
                id: attach
                objectName: "attachToggle"
                width: 40; height: 40
                anchors.bottom: pill.bottom
                anchors.bottomMargin: 2
                background: Rectangle { radius: 20; color: Theme.primaryContainer }
                contentItem: Icon {
                    codePoint: composer.menuIndex === 1 ? 0xe15b : 0xe145
                    color: Theme.onPrimaryContainer
                    size: 22
                }
                onClicked: { field.focus = false; composer.logic.composer.toggleMenu(1) }
            }
            Rectangle {
                id: pill
                width: parent.width - attach.width - emojiToggle.width - (send.visible ? send.width + 8 : 0)
                       - (mentionButton.visible ? mentionButton.width + 8 : 0) - 16
                height: Math.min(120, Math.max(24, field.implicitHeight)) + 16
                radius: height / 2 > 24 ? 24 : height / 2
                color: Theme.surface
                border.color: Theme.outline
                border.width: 1
                Basic.ScrollView {
                    anchors.fill: parent
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    anchors.topMargin: 8
                    anchors.bottomMargin: 8
                    Basic.TextArea {
                        id: field
                        objectName: "composerField"
                        placeholderText: Tr.t("sendAMessage")
                        placeholderTextColor: Theme.onSurfaceVariant
                        color: Theme.onSurface
                        font.family: Theme.bodyLarge.family
                        font.pointSize: Theme.bodyLarge.pointSize
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        background: null
                        padding: 0
                        text: composer.logic ? composer.logic.composer.text : ""
                        onTextChanged: if (composer.logic && composer.logic.composer.text !== text)
                                           composer.logic.composer.text = text
                        // A tap on the field hands the room back to the keyboard.
                        onPressed: if (composer.logic) composer.logic.composer.closePanels()
                        // A mention goes where the caret stands, in place of a selection.
                        onCursorPositionChanged: reportCursor()
                        onSelectionStartChanged: reportCursor()
                        onSelectionEndChanged: reportCursor()
                        function reportCursor() {
                            if (composer.logic)
                                composer.logic.composer.setCursor(selectionStart, selectionEnd)
                        }
                        Connections {
                            target: composer.logic ? composer.logic.composer : null
                            function onCursorRequested(position) { field.cursorPosition = position }
                        }
                        Keys.onPressed: event => {
                            if (event.matches(StandardKey.Paste) && composer.logic
                                    && composer.logic.images.pasteFromClipboard())
                                event.accepted = true
                        }
                        Keys.onReturnPressed: event => {
                            event.accepted = !(event.modifiers & Qt.ShiftModifier)
                                             && composer.logic.composer.submitFromEnter()
                        }
                        Keys.onEnterPressed: event => {
                            event.accepted = !(event.modifiers & Qt.ShiftModifier)
                                             && composer.logic.composer.submitFromEnter()
                        }
                    }
                }
            }
            // Members are mentioned in activity and venue rooms.
            Basic.RoundButton {
                id: mentionButton
                objectName: "mentionButton"
                visible: composer.logic !== null && composer.logic.roomKind !== ChatRoomLogic.DirectRoom
                width: 40; height: 40
                anchors.bottom: pill.bottom
                anchors.bottomMargin: 2
                Basic.ToolTip.visible: hovered
                Basic.ToolTip.text: Tr.t("chatMentionSomeone")
                background: Rectangle { radius: 20; color: "transparent"; border.color: Theme.outline; border.width: 1 }
                contentItem: Icon { codePoint: 0xe0e6; color: Theme.onSurfaceVariant; size: 22 }
                onClicked: composer.logic.mentions.openMentionPicker()
            }
            Basic.RoundButton {
                id: emojiToggle
                objectName: "emojiToggle"
                width: 40; height: 40
                anchors.bottom: pill.bottom
                anchors.bottomMargin: 2
                background: Rectangle { radius: 20; color: "transparent"; border.color: Theme.outline; border.width: 1 }
                contentItem: Icon {
                    codePoint: composer.menuIndex === 2 ? 0xe312 : 0xe7f2
                    color: Theme.onSurfaceVariant
                    size: 22
                }
                onClicked: {
                    if (composer.menuIndex === 2) {
                        composer.logic.composer.toggleMenu(0)
                        field.forceActiveFocus()
                    } else {
                        field.focus = false
                        composer.logic.composer.toggleMenu(2)
                    }
                }
            }
            Basic.RoundButton {
                id: send
                objectName: "sendButton"
                width: 44; height: 44
                anchors.bottom: pill.bottom
                visible: field.text.length > 0
                enabled: composer.logic && !composer.logic.composer.sending
                background: Rectangle { radius: 22; color: Theme.primary; opacity: send.enabled ? 1 : 0.6 }
                contentItem: Icon { codePoint: 0xe163; color: Theme.onPrimary; size: 22 }
                onClicked: composer.logic.composer.send()
            }
        }

        Loader {
            objectName: "attachmentPanelSlot"
            width: parent.width
            active: composer.menuIndex === 1 && !composer.readOnly
            visible: active
            sourceComponent: AttachmentPanel { logic: composer.logic }
        }
        Loader {
            objectName: "emojiPanelSlot"
            width: parent.width
            active: composer.menuIndex === 2 && !composer.readOnly
            visible: active
            sourceComponent: EmojiPanel {
                onPicked: emoji => field.insert(field.cursorPosition, emoji)
            }
        }
    }
}
