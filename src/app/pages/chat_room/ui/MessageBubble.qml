import QtQuick
import Marovine

// The rounded frame of a text or a reply: the member's own in the tertiary container colour, a
// received one in the surface container colour, the corner on the speaker's side square when it
// ends a series. The text is the escaped rich text of the message; only its links are markup.
// A stored preview of a foreign page stands first: edge to edge when it has a picture, else on
// its own frame inside the padding.
Rectangle {
    id: bubble
    property bool received: true
    property bool tail: true
    property real maxWidth: 300
    property string richText: ""
    // The text with the search's marks (rich text, every character escaped), used in place of
    // `richText` while it is set.
    property string markedText: ""
    property string quoteSenderName: ""
    property string quotePreview: ""
    property var quoteLook: ({})
    // {url, title, description, imageUrl, site, playBadge}, or empty.
    property var linkPreview: ({})
    signal tapped
    signal previewTapped(string url)
    signal longPressed
    signal linkActivated(string link)
    signal quoteTapped

    readonly property color textColor: received ? Theme.onSurface : Theme.onTertiaryContainer
    readonly property bool hasPreview: linkPreview !== undefined && linkPreview.url !== undefined
    readonly property bool edgeToEdge: hasPreview && (linkPreview.imageUrl || "") !== ""
    readonly property bool hasWords: richText !== "" || markedText !== "" || quotePreview !== ""
    width: hasPreview ? maxWidth
                      : Math.min(maxWidth, Math.max(oneLine.implicitWidth,
                                                    quote.item ? quote.item.implicitWidth : 0) + 32)
    height: content.implicitHeight + (!edgeToEdge ? 24 : hasWords ? 10 : 0)
    radius: 20
    color: received ? Theme.surfaceContainer : Theme.tertiaryContainer
    Behavior on radius { NumberAnimation { duration: 200 } }

    // The square corner of the tail.
    Rectangle {
        opacity: bubble.tail ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
        width: bubble.radius; height: bubble.radius
        anchors.bottom: parent.bottom
        anchors.left: bubble.received ? parent.left : undefined
        anchors.right: bubble.received ? undefined : parent.right
        color: bubble.color
    }

    // The text's width on one line, measured apart from the text shown: a wrapped text's implicit
    // width moves with the width it is given, so read from the shown text it would feed the
    // bubble's width back into itself (a binding loop, and a bubble that settles at a width its
    // last pass left).
    ThemedText {
        id: oneLine
        visible: false
        textFormat: body.textFormat
        text: body.text
        textStyle: body.textStyle
    }

    TapHandler {
        onTapped: bubble.tapped()
        onLongPressed: bubble.longPressed()
    }

    Column {
        id: content
        x: bubble.edgeToEdge ? 0 : 16
        y: bubble.edgeToEdge ? 0 : 12
        width: bubble.width - 2 * x
        spacing: 8
        // The preview and the quote are made only for the bubbles that have them.
        Loader {
            active: bubble.hasPreview
            visible: active
            sourceComponent: LinkPreviewCard {
                objectName: "bubblePreview"
                preview: bubble.linkPreview
                received: bubble.received
                framed: !bubble.edgeToEdge
                maxWidth: content.width
                onTapped: url => bubble.previewTapped(url)
                onLongPressed: bubble.longPressed()
            }
        }
        Column {
            x: bubble.edgeToEdge ? 12 : 0
            width: parent.width - 2 * x
            spacing: 8
            visible: bubble.hasWords
            Loader {
                id: quote
                active: bubble.quotePreview !== ""
                visible: active
                width: parent.width
                sourceComponent: QuoteStrip {
                    senderName: bubble.quoteSenderName
                    preview: bubble.quotePreview
                    look: bubble.quoteLook
                    accent: bubble.received ? Theme.primary : bubble.textColor
                    textColor: bubble.textColor
                    backgroundOpacity: bubble.received ? 0.06 : 0.14
                    onTapped: bubble.quoteTapped()
                }
            }
            ThemedText {
                id: body
                objectName: "bubbleText"
                visible: text !== ""
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: bubble.markedText !== "" ? Text.RichText : Text.StyledText
                text: bubble.markedText !== "" ? bubble.markedText : bubble.richText
                color: bubble.textColor
                linkColor: bubble.textColor
                textStyle: Theme.bodyLarge
                onLinkActivated: link => bubble.linkActivated(link)
            }
        }
    }
}
