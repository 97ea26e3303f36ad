import QtQuick
import Marovine

// The preview of a foreign page that a message carries: its picture on top (with a play badge on
// a video page), the site in small capitals, the title and the description. Framed, it stands on
// its own rounded background; unframed, it fills the top of the bubble edge to edge.
Rectangle {
    id: card
    // {url, title, description, imageUrl, site, playBadge}
    property var preview: ({})
    property bool received: true
    property bool framed: true
    property real maxWidth: 300
    signal tapped(string url)
    signal longPressed

    readonly property bool hasImage: (preview.imageUrl || "") !== ""
    readonly property color fill: received ? Theme.surfaceContainerHighest : Theme.primaryContainer
    readonly property color textColor: received ? Theme.onSurface
                                     : framed ? Theme.onPrimaryContainer : Theme.onTertiaryContainer
    width: maxWidth
    height: (hasImage ? picture.height : 0) + texts.implicitHeight + 18
    radius: framed ? 14 : 0
    color: framed ? Qt.rgba(fill.r, fill.g, fill.b, 0.9) : "transparent"
    clip: true
    Behavior on radius { enabled: !Theme.reduceMotion; NumberAnimation { duration: 200 } }

    TapHandler {
        onTapped: card.tapped(card.preview.url || "")
        onLongPressed: card.longPressed()
    }

    // The picture is fetched by the preview service within its limits, never by the image itself.
    CheckedPicture {
        id: checkedPicture
        url: card.preview.imageUrl || ""
    }
    Image {
        id: picture
        objectName: "linkPreviewImage"
        visible: card.hasImage
        width: card.width
        height: card.hasImage ? Math.round(card.width / 1.91) : 0
        source: checkedPicture.source
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        sourceSize.width: Math.ceil(card.width * Screen.devicePixelRatio)
        opacity: status === Image.Ready ? 1 : 0
        Behavior on opacity { enabled: !Theme.reduceMotion; NumberAnimation { duration: 160 } }
    }
    Rectangle {
        anchors.fill: picture
        visible: card.hasImage && picture.status !== Image.Ready
        color: Theme.onSurface
        opacity: 0.06
    }
    Rectangle {
        objectName: "linkPreviewPlay"
        visible: card.hasImage && card.preview.playBadge === true
        anchors.centerIn: picture
        width: 44; height: 44; radius: 22
        color: Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.88)
        Icon { anchors.centerIn: parent; codePoint: 0xe037; size: 28; color: Theme.onSurface }
    }
    Column {
        id: texts
        x: 12
        y: picture.height + 8
        width: card.width - 24
        ThemedText {
            objectName: "linkPreviewSite"
            width: parent.width
            visible: text !== ""
            text: (card.preview.site || "").toUpperCase()
            textStyle: Theme.labelSmall
            font.letterSpacing: Theme.letterSpacingFor(0.6, text)
            font.weight: Font.DemiBold
            color: card.textColor
            opacity: 0.7
            elide: Text.ElideRight
        }
        Item { width: 1; height: 2; visible: (card.preview.title || "") !== "" }
        ThemedText {
            objectName: "linkPreviewTitle"
            width: parent.width
            visible: text !== ""
            text: card.preview.title || ""
            font.weight: Font.Bold
            color: card.textColor
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
        }
        Item { width: 1; height: 3; visible: (card.preview.description || "") !== "" }
        ThemedText {
            width: parent.width
            visible: text !== ""
            text: card.preview.description || ""
            textStyle: Theme.bodySmall
            color: card.textColor
            opacity: 0.8
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
        }
    }
}
