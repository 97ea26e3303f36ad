import QtQuick
import QtQuick.Controls.Basic as Basic
import Marovine

// The composer card: the quote being answered, the attachment toggle, the text field (growing to
// 120 points, then scrolling), the emoji toggle and the send button, shown while the text holds
// anything; under it the attachment or the emoji panel. Enter sends when the member's setting
// says so; Shift+Enter, or Enter otherwise, starts a new line. Ctrl+V of a picture, or of a
// picture file's path, offers it for sending. The field takes typing once the member has asked
// for the keyboard (a tap on it, the keyboard toggle, or a first key typed into it).
Rectangle {
    id: composer
    objectName: "chatComposer"
    property ChatRoomLogic logic: null
    readonly property bool readOnly: logic !== null && logic.readOnlyText !== ""
    readonly property int menuIndex: logic ? logic.composer.menuIndex : 0
    readonly property bool recording: logic !== null && logic.voice.isRecording
    // The running recording's whole seconds, as its row's ticker counts them.
    readonly property int recordingSeconds: recordingRowSlot.item ? recordingRowSlot.item.seconds : 0
    // Whether the room's list shows its newest end: a text sent then flies from the pill to its row.
    property bool nearNewest: false
    // The pill in the window's coordinates, measured before the send empties it.
    function pillRect() { return pill.mapToItem(null, 0, 0, pill.width, pill.height) }
    // The row cross-fades between the writing row (0) and the recording row (1) over 200 ms;
    // the outgoing row stays in its place until it has faded.
    property real rowFade: recording ? 1 : 0
    Behavior on rowFade {
        enabled: !Theme.reduceMotion
        NumberAnimation { duration: 200 }
    }
    readonly property bool writingRowShown: rowFade < 1
    implicitHeight: column.implicitHeight + 16
    color: Theme.surfaceContainerLow

    // A room that opens has its field focused (still read-only: nothing is typed into it until
    // the member asks for the keyboard).
    function focusOnOpen() {
        if (composer.logic && !composer.readOnly) field.forceActiveFocus()
    }
    onLogicChanged: if (logic) Qt.callLater(composer.focusOnOpen)
    Component.onCompleted: if (logic) Qt.callLater(composer.focusOnOpen)
    Connections {
        target: composer.logic ? composer.logic.composer : null
        function onFocusRequested() { field.forceActiveFocus() }
        function onUnfocusRequested() { field.focus = false }
    }
    // Every keyboard that rises (or goes down) is told to the composer, which keeps the tallest.
    function reportKeyboard() {
        if (composer.logic)
            composer.logic.composer.didChangeMetrics(Qt.inputMethod.visible ? Qt.inputMethod.keyboardRectangle.height : 0)
    }
    Connections {
        target: Qt.inputMethod
        function onKeyboardRectangleChanged() { composer.reportKeyboard() }
        function onVisibleChanged() { composer.reportKeyboard() }
    }

    Rectangle { width: parent.width; height: 1; color: Theme.outlineVariant }

    component PanelReveal: Item {
        id: reveal
        property bool open: false
        property int duration: 120
        property Component panel
        width: parent ? parent.width : 0
        height: open && loader.item ? loader.item.implicitHeight : 0
        visible: height > 0
        clip: true
        Behavior on height {
            enabled: !Theme.reduceMotion
            NumberAnimation { duration: reveal.duration; easing.type: Easing.InOutQuad }
        }
        Loader {
            id: loader
            width: parent.width
            height: item ? item.implicitHeight : 0
            active: reveal.open || reveal.height > 0
            sourceComponent: reveal.panel
        }
    }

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
            readonly property var card: composer.logic ? composer.logic.composer.composerPreview : ({})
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
                CheckedPicture {
                    id: checkedPreviewPicture
                    url: previewStrip.picture
                }
                Image {
                    anchors.fill: parent
                    source: checkedPreviewPicture.source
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
                text: previewStrip.card.title || previewStrip.card.siteName || ""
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
            background: Theme.surfaceContainerHighest
            previewOpacity: 0.8
            // A voice line or a picture's label fits one line; every other summary gets two.
            previewLines: kind === "audio" || kind === "image" ? 1 : 2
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

        Item {
            width: parent.width
            height: composerRow.height
            visible: !composer.readOnly
            Row {
                id: composerRow
                width: parent.width
                spacing: 8
                Basic.RoundButton {
                    id: attach
                    objectName: "attachToggle"
                    visible: composer.writingRowShown
                    opacity: 1 - composer.rowFade
                    width: 40; height: 40
                    anchors.bottom: pill.bottom
                    anchors.bottomMargin: 2
                    background: Rectangle { radius: 20; color: Theme.primaryContainer }
                    contentItem: Icon {
                        codePoint: composer.menuIndex === 1 ? 0xe15b : 0xe145
                        color: Theme.onPrimaryContainer
                        size: 22
                    }
                    onClicked: composer.logic.composer.toggleMenu(1)
                }
                Rectangle {
                    id: pill
                    objectName: "composerPill"
                    visible: composer.writingRowShown
                    opacity: 1 - composer.rowFade
                    width: parent.width - attach.width - emojiToggle.width - (send.visible ? send.width + 8 : 0)
                           - (voiceToggle.visible ? voiceToggle.width + 8 : 0)
                           - (mentionButton.visible ? mentionButton.width + 8 : 0) - 16
                    height: Math.min(120, Math.max(24, field.implicitHeight)) + 16
                    radius: height / 2 > 24 ? 24 : height / 2
                    // Grows and shrinks with the text; its bottom stays where it is.
                    Behavior on height {
                        enabled: !Theme.reduceMotion
                        NumberAnimation { duration: 180; easing.type: Easing.OutCubic }
                    }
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
                            readonly property bool armed: composer.logic !== null
                                                          && composer.logic.composer.composerKeyboardArmed
                            readOnly: !armed
                            // A tap on the field hands the room back to the keyboard. The first one
                            // arms it: the field becomes editable, and takes the focus once it is.
                            onPressed: {
                                if (!composer.logic) return
                                // Writing leaves voice mode.
                                composer.logic.voice.exitVoiceMode()
                                if (composer.logic.composer.tapComposerField()) {
                                    field.forceActiveFocus()
                                } else {
                                    field.focus = false
                                    Qt.callLater(() => { if (composer.logic) field.forceActiveFocus() })
                                }
                            }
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
                                if (!composer.logic) return
                                if (event.matches(StandardKey.Paste)) {
                                    if (composer.logic.images.pasteFromClipboard()) {
                                        event.accepted = true
                                    } else if (!armed) {
                                        composer.logic.composer.armComposerKeyboard()
                                        field.paste()
                                        event.accepted = true
                                    }
                                    return
                                }
                                // A desktop keyboard is always up: typing into the focused field is
                                // asking for it, as a tap is.
                                const typed = event.text.length > 0 && event.text.charCodeAt(0) >= 32
                                    && event.text.charCodeAt(0) !== 127
                                    && !(event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier))
                                if (!armed && typed) {
                                    composer.logic.composer.armComposerKeyboard()
                                    field.insert(field.cursorPosition, event.text)
                                    event.accepted = true
                                }
                            }
                            Keys.onReturnPressed: event => {
                                event.accepted = !(event.modifiers & Qt.ShiftModifier)
                                                 && composer.logic.composer.submitFromEnter(composer.pillRect(), composer.nearNewest)
                            }
                            Keys.onEnterPressed: event => {
                                event.accepted = !(event.modifiers & Qt.ShiftModifier)
                                                 && composer.logic.composer.submitFromEnter(composer.pillRect(), composer.nearNewest)
                            }
                        }
                    }
                }
                // Members are mentioned in activity and venue rooms.
                Basic.RoundButton {
                    id: mentionButton
                    objectName: "mentionButton"
                    visible: composer.logic !== null && composer.logic.roomKind !== ChatRoomLogic.DirectRoom
                             && composer.writingRowShown
                    opacity: 1 - composer.rowFade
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
                    visible: composer.writingRowShown
                    opacity: 1 - composer.rowFade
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
                            composer.logic.composer.focusComposer()
                        } else {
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
                    // A tap while a send runs is refused by the controller, not by the button.
                    background: Rectangle { radius: 22; color: Theme.primary }
                    contentItem: Icon { codePoint: 0xe163; color: Theme.onPrimary; size: 22 }
                    onClicked: composer.logic.composer.send(composer.pillRect(), composer.nearNewest)
                }
                // The recording row's place once the writing row has faded out.
                Item {
                    visible: !composer.writingRowShown
                    width: visible ? parent.width - voiceToggle.width - 8 : 0
                    height: 44
                }
                // Voice mode's switch while nothing is typed; while a recording runs, the send of
                // that recording (lifting the press sends it, and the tap leaves voice mode).
                Item {
                    id: voiceToggle
                    objectName: "voiceToggle"
                    readonly property bool on: composer.logic !== null && composer.logic.voice.voiceMode
                    visible: field.text.length === 0 && !composer.readOnly
                    width: 42; height: 42
                    anchors.bottom: composer.recording ? undefined : pill.bottom
                    anchors.bottomMargin: 1
                    Rectangle {
                        objectName: "voiceToggleCircle"
                        anchors.fill: parent
                        radius: 21
                        color: composer.recording || voiceToggle.on ? Theme.tertiaryContainer : "transparent"
                        border.width: composer.recording ? 0 : 1
                        border.color: voiceToggle.on ? Theme.onTertiaryContainer : Theme.onSurface
                    }
                    Icon {
                        objectName: "voiceToggleIcon"
                        visible: !composer.recording
                        anchors.centerIn: parent
                        codePoint: 0xe1b8
                        size: 22
                        color: voiceToggle.on ? Theme.onTertiaryContainer : Theme.onSurface
                    }
                    VoiceProgressRing {
                        visible: composer.recording
                        anchors.centerIn: parent
                        width: 36; height: 36
                        stroke: 2
                        trackColor: "#D9D9D9"
                        color: Theme.onSurface
                        progress: composer.logic ? composer.logic.voice.recordSeconds / 60 : 0
                    }
                    Icon {
                        visible: composer.recording
                        anchors.centerIn: parent
                        codePoint: 0xe163
                        size: 20
                        color: Theme.onTertiaryContainer
                    }
                    MouseArea {
                        objectName: "voiceToggleArea"
                        anchors.fill: parent
                        property bool stopsRecording: false
                        onPressed: stopsRecording = composer.recording
                        onReleased: if (stopsRecording) composer.logic.voice.stopRecording()
                        onClicked: composer.logic.voice.voiceMode ? composer.logic.voice.exitVoiceMode()
                                                                  : composer.logic.voice.enterVoiceMode()
                    }
                }
            }
            // While a recording runs: its time counted from when the row shows (a minute at
            // most: then the recording is sent), its bars, and the cross that drops it.
            Loader {
                id: recordingRowSlot
                objectName: "recordingRowSlot"
                // Made when the recording starts: its time counts from then.
                active: composer.recording || composer.rowFade > 0
                visible: active
                opacity: composer.rowFade
                anchors.bottom: parent.bottom
                width: parent.width - voiceToggle.width - 8
                height: 44
                sourceComponent: Item {
                    objectName: "recordingRow"
                    readonly property int seconds: Math.floor(ticker.elapsed / 1000)
                    TimerBuilder {
                        id: ticker
                        interval: 1000
                        limit: 60000
                        onFinished: composer.logic.voice.stopRecording()
                    }
                    ThemedText {
                        id: elapsedText
                        objectName: "recordingElapsed"
                        x: 16
                        anchors.verticalCenter: parent.verticalCenter
                        text: ticker.text
                        textStyle: Theme.bodySmall
                    }
                    VoiceRecordVisualizer {
                        objectName: "recordingBars"
                        // On whole pixels: the software renderer takes a one-pixel bar for opaque
                        // and, when only what lies under it changes (the theme), clears its pixels
                        // without drawing it again if it straddles two pixels.
                        anchors.left: elapsedText.right
                        anchors.leftMargin: 6 + Math.ceil(elapsedText.width) - elapsedText.width
                        anchors.right: cancelRecording.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        progress: ticker.elapsed / 60000
                    }
                    Basic.RoundButton {
                        id: cancelRecording
                        objectName: "recordingCancel"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        width: 40; height: 40
                        background: Rectangle { radius: 20; color: "transparent"; border.color: Theme.outline; border.width: 1 }
                        contentItem: Icon { codePoint: 0xe5cd; color: Theme.onSurfaceVariant; size: 20 }
                        onClicked: composer.logic.voice.cancelRecord()
                    }
                }
            }
        }

        // The panels open and close as size reveals from their top edge: the attachments in
        // 120 ms, the emojis in 500 ms. A panel is made when it opens and goes once it has closed.
        PanelReveal {
            objectName: "attachmentPanelSlot"
            open: composer.menuIndex === 1 && !composer.readOnly
            duration: 120
            panel: Component { AttachmentPanel { logic: composer.logic } }
        }
        PanelReveal {
            objectName: "emojiPanelSlot"
            open: composer.menuIndex === 2 && !composer.readOnly
            duration: 500
            panel: Component {
                EmojiPanel {
                    keyboardHeight: composer.logic ? composer.logic.composer.keyboardHeight : 0
                    onPicked: emoji => field.insert(field.cursorPosition, emoji)
                }
            }
        }
    }
}
