import QtQuick
import Marovine

// The strip of a quoted message: a 4-point bar and the sender's name in the accent colour over a
// one- or two-line summary, then a thumbnail of a quoted picture; tappable when a tap is wanted,
// closable in the composer.
Rectangle {
    id: strip
    property string senderName: ""
    property string preview: ""
    // {kind, thumb, activityId} of the quoted message (see the message list's quoteLook).
    property var look: ({})
    readonly property string kind: look.kind || "text"
    property color accent: Theme.primary
    property color textColor: Theme.onSurface
    property real backgroundOpacity: 0.06
    property color background: Qt.rgba(textColor.r, textColor.g, textColor.b, backgroundOpacity)
    // The summary is this much of the text colour.
    property real previewOpacity: 0.82
    // How many lines the summary may take before it is cut.
    property int previewLines: kind === "text" || kind === "location" ? 2 : 1
    property bool closable: false
    signal tapped
    signal closed

    implicitWidth: Math.min(260, Math.max(name.implicitWidth, summaryRow.implicitWidth) + 24
                                 + (closable ? 36 : 0) + (thumb.visible ? 54 : 0))
    implicitHeight: texts.implicitHeight + 12
    radius: 10
    color: background
    clip: true

    Rectangle { width: 4; height: parent.height; color: strip.accent }
    TapHandler { onTapped: strip.tapped() }
    Column {
        id: texts
        x: 12; y: 6
        width: parent.width - 20 - (strip.closable ? 36 : 0) - (thumb.visible ? 54 : 0)
        ThemedText {
            id: name
            width: parent.width
            visible: text !== ""
            text: strip.senderName
            // A name in a right-to-left script stays by the accent bar.
            horizontalAlignment: Text.AlignLeft
            textStyle: Theme.labelLarge
            font.weight: Font.Bold
            color: strip.accent
            elide: Text.ElideRight
        }
        Row {
            id: summaryRow
            width: parent.width
            spacing: 4
            // A voice message: a microphone and its seconds.
            Icon {
                visible: strip.kind === "audio"
                codePoint: 0xe029
                size: 16
                color: strip.textColor
                anchors.verticalCenter: parent.verticalCenter
            }
            ColorfulContainer {
                id: activityChip
                // A shared activity, read live (only in a strip that quotes one): its icon and
                // name, or that it has finished.
                readonly property ChatActivityCard source: ChatActivityCard {
                    activityId: strip.kind === "activity" ? (strip.look.activityId || "") : ""
                }
                visible: strip.kind === "activity" && source.state === ChatActivityCard.Invite
                width: 22; height: 22
                anchors.verticalCenter: parent.verticalCenter
                DescribeIcon {
                    x: 2; y: 2
                    size: 18
                    borderless: true
                    tag: activityChip.source ? activityChip.source.icon : ""
                    color: Theme.onPrimary
                }
            }
            ThemedText {
                id: summary
                objectName: "quotePreview"
                width: parent.width - (activityChip.visible ? 26 : 0) - (strip.kind === "audio" ? 20 : 0)
                text: {
                    const card = activityChip.source
                    if (strip.kind !== "activity") return strip.preview
                    if (card.state === ChatActivityCard.Finished) return Tr.t("activityFinished")
                    if (card.state === ChatActivityCard.Invite) return card.name
                    return strip.preview
                }
                textStyle: Theme.bodySmall
                // A share of the font's height (the theme's texts give theirs in pixels).
                lineHeightMode: Text.ProportionalHeight
                lineHeight: 1.25
                color: strip.textColor
                opacity: strip.previewOpacity
                maximumLineCount: strip.previewLines
                wrapMode: Text.Wrap
                elide: Text.ElideRight
            }
        }
    }
    // A quoted picture's thumbnail, loaded only through the address checks.
    CheckedPicture {
        id: checkedThumb
        url: strip.look.thumb || ""
    }
    Image {
        id: thumb
        objectName: "quoteThumb"
        visible: (strip.look.thumb || "") !== ""
        anchors.right: parent.right
        anchors.rightMargin: strip.closable ? 36 : 0
        width: 54
        height: parent.height
        source: checkedThumb.source
        fillMode: Image.PreserveAspectCrop
        sourceSize.width: Math.ceil(54 * Screen.devicePixelRatio)
        asynchronous: true
    }
    Item {
        visible: strip.closable
        width: 36; height: 36
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        Icon { anchors.centerIn: parent; codePoint: 0xe5cd; size: 18; color: strip.accent }
        TapHandler { onTapped: strip.closed() }
    }
}
