import QtQuick
import Marovine

// The rounded frame of a text or a reply: the member's own in the tertiary container colour, a
// received one in the surface container colour, the corner on the speaker's side square when it
// ends a series. The text is the escaped rich text of the message; only its links are markup.
Rectangle {
    id: bubble
    property bool received: true
    property bool tail: true
    property real maxWidth: 300
    property string richText: ""
    property string quoteSenderName: ""
    property string quotePreview: ""
    signal tapped
    signal longPressed
    signal linkActivated(string link)
    signal quoteTapped

    readonly property color textColor: received ? Theme.onSurface : Theme.onTertiaryContainer
    width: Math.min(maxWidth, Math.max(body.implicitWidth, quote.visible ? quote.implicitWidth : 0) + 32)
    height: content.implicitHeight + 24
    radius: 20
    color: received ? Theme.surfaceContainer : Theme.tertiaryContainer

    // The square corner of the tail.
    Rectangle {
        visible: bubble.tail
        width: bubble.radius; height: bubble.radius
        anchors.bottom: parent.bottom
        anchors.left: bubble.received ? parent.left : undefined
        anchors.right: bubble.received ? undefined : parent.right
        color: bubble.color
    }

    TapHandler {
        onTapped: bubble.tapped()
        onLongPressed: bubble.longPressed()
    }

    Column {
        id: content
        x: 16; y: 12
        width: bubble.width - 32
        spacing: 8
        QuoteStrip {
            id: quote
            visible: bubble.quotePreview !== ""
            width: parent.width
            senderName: bubble.quoteSenderName
            preview: bubble.quotePreview
            accent: bubble.received ? Theme.primary : bubble.textColor
            textColor: bubble.textColor
            backgroundOpacity: bubble.received ? 0.06 : 0.14
            onTapped: bubble.quoteTapped()
        }
        ThemedText {
            id: body
            objectName: "bubbleText"
            width: parent.width
            wrapMode: Text.Wrap
            textFormat: Text.StyledText
            text: bubble.richText
            color: bubble.textColor
            linkColor: bubble.textColor
            textStyle: Theme.bodyLarge
            onLinkActivated: link => bubble.linkActivated(link)
        }
    }
}
