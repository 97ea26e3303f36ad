import QtQuick
import QtQuick.Controls.Basic as Basic
import Marovine

// The composer card: the quote being answered, the text field (growing to 120 points, then
// scrolling) and the send button, shown while the text holds anything. Enter sends when the
// member's setting says so; Shift+Enter, or Enter otherwise, starts a new line.
Rectangle {
    id: composer
    objectName: "chatComposer"
    property ChatRoomLogic logic: null
    readonly property bool readOnly: logic !== null && logic.readOnlyText !== ""
    implicitHeight: column.implicitHeight + 16
    color: Theme.surfaceContainerLow

    Rectangle { width: parent.width; height: 1; color: Theme.outlineVariant }

    Column {
        id: column
        x: 12; y: 8
        width: parent.width - 24
        spacing: 6

        // The draft's link as it will be sent; the cross sends the text without it.
        Item {
            id: previewStrip
            objectName: "composerLinkPreview"
            readonly property var card: composer.logic ? composer.logic.composer.linkPreview : ({})
            visible: card.url !== undefined && !composer.readOnly
            width: parent.width
            height: visible ? previewCard.height : 0
            LinkPreviewCard {
                id: previewCard
                preview: previewStrip.card
                received: false
                framed: true
                maxWidth: Math.min(previewStrip.width - 44, 260)
            }
            Basic.ToolButton {
                objectName: "composerLinkPreviewClose"
                anchors.left: previewCard.right
                anchors.leftMargin: 4
                anchors.top: previewCard.top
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
            accent: Theme.primary
            textColor: Theme.onSurface
            onClosed: composer.logic.composer.cancelQuote()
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
            Rectangle {
                id: pill
                width: parent.width - send.width - 8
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
    }
}
