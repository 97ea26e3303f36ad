import QtQuick
import Marovine

// The strip of a quoted message: a 4-point bar and the sender's name in the accent colour over a
// one- or two-line summary, then a thumbnail of a quoted picture; tappable when a tap is wanted,
// closable in the composer.
Rectangle {
    id: strip
    property string senderName: ""
    property string preview: ""
    property color accent: Theme.primary
    property color textColor: Theme.onSurface
    property real backgroundOpacity: 0.06
    property bool closable: false
    // The quoted picture's address ("" for other messages).
    property string thumbnail: ""
    readonly property real thumbWidth: thumbnail !== "" ? 44 : 0
    signal tapped
    signal closed

    implicitWidth: Math.min(260, Math.max(name.implicitWidth, summary.implicitWidth) + 24 + (closable ? 36 : 0) + thumbWidth)
    implicitHeight: texts.implicitHeight + 12
    radius: 10
    color: Qt.rgba(textColor.r, textColor.g, textColor.b, backgroundOpacity)
    clip: true

    Rectangle { width: 4; height: parent.height; color: strip.accent }
    TapHandler { onTapped: strip.tapped() }
    Column {
        id: texts
        x: 12; y: 6
        width: parent.width - 20 - (strip.closable ? 36 : 0) - strip.thumbWidth
        ThemedText {
            id: name
            width: parent.width
            visible: text !== ""
            text: strip.senderName
            textStyle: Theme.labelLarge
            font.weight: Font.Bold
            color: strip.accent
            elide: Text.ElideRight
        }
        ThemedText {
            id: summary
            objectName: "quotePreview"
            width: parent.width
            text: strip.preview
            textStyle: Theme.bodySmall
            color: strip.textColor
            opacity: 0.82
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
        }
    }
    Image {
        objectName: "quoteThumbnail"
        visible: strip.thumbnail !== ""
        width: 36; height: 36
        anchors.right: parent.right
        anchors.rightMargin: strip.closable ? 40 : 6
        anchors.verticalCenter: parent.verticalCenter
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        sourceSize.width: DisplayImageDecode.pixels(strip, 36)
        source: strip.thumbnail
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
