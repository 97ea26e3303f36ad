import QtQuick
import QtQuick.Controls.Basic as Basic
import Marovine

// Under a received text or voice message: a round button that translates it into the member's
// language (a voice message is transcribed first) and, beside it, the result. A tap on a voice
// message's result shows its transcript too; a long press selects the result for copying.
Row {
    id: control
    property ChatRoomLogic logic: null
    property string messageId: ""
    property real screenWidth: 400
    readonly property ChatRoomTranslation part: logic ? logic.translation : null
    readonly property var info: part && part.revision >= 0 ? part.stateOf(messageId) : ({})
    readonly property bool shown: info.shown === true
    readonly property bool translating: info.translating === true
    property bool wasTranslating: false
    onTranslatingChanged: {
        if (!translating && wasTranslating && shown && !Theme.reduceMotion) resultPulse.restart()
        wasTranslating = translating
    }
    objectName: "translation_" + messageId
    visible: info.visible === true
    spacing: 6

    Basic.RoundButton {
        id: circle
        objectName: "translateButton_" + control.messageId
        width: 32; height: 32
        padding: 0
        // A result that has just come in pulses the button once.
        property real pulseScale: 1
        scale: pressed ? 0.9 : pulseScale
        Behavior on scale { enabled: !Theme.reduceMotion; NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
        SequentialAnimation {
            id: resultPulse
            NumberAnimation { target: circle; property: "pulseScale"; to: 0.9; duration: 200; easing.type: Easing.InOutQuad }
            NumberAnimation { target: circle; property: "pulseScale"; to: 1; duration: 200; easing.type: Easing.InOutQuad }
        }
        Basic.ToolTip.visible: hovered
        Basic.ToolTip.text: control.info.tooltip || ""
        background: Rectangle {
            radius: 16
            color: control.shown ? Theme.primary : Theme.surfaceContainer
        }
        contentItem: Item {
            Basic.BusyIndicator {
                anchors.centerIn: parent
                width: 20; height: 20
                visible: control.info.translating === true
                running: visible
            }
            Icon {
                objectName: "translateIcon"
                anchors.centerIn: parent
                visible: control.info.translating !== true
                // Refresh when the result was made for another language than the member's now.
                codePoint: control.info.stale === true ? 0xe5d5 : 0xe8e2
                size: 18
                color: control.shown ? Theme.onPrimary : Theme.onSurfaceVariant
            }
        }
        onClicked: if (control.info.translating !== true) control.part.translate(control.messageId)
    }

    Rectangle {
        id: bubble
        objectName: "translationBubble_" + control.messageId
        visible: control.shown
        width: Math.min(control.screenWidth * 0.6, Math.max(header.implicitWidth, result.implicitWidth, transcript.implicitWidth) + 24)
        height: texts.implicitHeight + 16
        radius: 14
        color: Theme.surfaceContainerHigh
        Column {
            id: texts
            x: 12; y: 8
            width: bubble.width - 24
            spacing: 4
            Row {
                id: header
                spacing: 4
                Icon { codePoint: 0xe8e2; size: 14; color: Theme.primary; anchors.verticalCenter: parent.verticalCenter }
                ThemedText {
                    text: control.info.label || ""
                    textStyle: Theme.labelSmall
                    color: Theme.primary
                    anchors.verticalCenter: parent.verticalCenter
                }
                Icon {
                    objectName: "translationExpandMark"
                    visible: control.info.canExpand === true
                    codePoint: control.info.showTranscript === true ? 0xe5ce : 0xe5cf
                    size: 14
                    color: Theme.primary
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            ThemedText {
                id: result
                objectName: "translationText"
                width: Math.min(implicitWidth, texts.width)
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: control.info.translatedText || ""
                textStyle: Theme.bodyMedium
            }
            Column {
                objectName: "translationTranscript"
                visible: control.info.showTranscript === true
                width: texts.width
                spacing: 2
                ThemedText {
                    text: control.info.transcriptLabel || ""
                    textStyle: Theme.labelSmall
                    color: Theme.onSurfaceVariant
                }
                ThemedText {
                    id: transcript
                    objectName: "translationTranscriptText"
                    width: Math.min(implicitWidth, texts.width)
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: control.info.transcribedText || ""
                    textStyle: Theme.bodySmall
                    color: Theme.onSurfaceVariant
                }
            }
        }
        TapHandler {
            onTapped: control.part.toggleTranscript(control.messageId)
            onLongPressed: control.part.selectBubble(control.messageId)
        }
    }
}
