import QtQuick
import Marovine

// A video message: a dark poster at the video's shape (16:9 when unknown) with a play mark and the
// caption under it. The room does not play videos itself: a tap hands a web address to the
// member's player; anything else in the message opens nothing. A long press selects the message.
Rectangle {
    id: bubble
    property string url: ""
    property string caption: ""
    property real aspectRatio: 0
    property bool received: true
    property bool tail: true
    signal openRequested
    signal longPressed

    readonly property bool playable: /^https?:\/\/[^\/\s]+/i.test(url.trim())
    readonly property real posterHeight: width / (aspectRatio > 0 ? aspectRatio : 16 / 9)
    width: 200
    height: column.implicitHeight
    radius: 20
    color: received ? Theme.surfaceContainer : Theme.tertiaryContainer

    Rectangle {
        opacity: bubble.tail ? 1 : 0
        width: bubble.radius; height: bubble.radius
        anchors.bottom: parent.bottom
        anchors.left: bubble.received ? parent.left : undefined
        anchors.right: bubble.received ? undefined : parent.right
        color: bubble.color
    }

    Column {
        id: column
        width: parent.width
        Rectangle {
            objectName: "videoPoster"
            width: parent.width
            height: Math.min(bubble.posterHeight, 360)
            color: "black"
            Rectangle {
                objectName: "videoPlayMark"
                anchors.centerIn: parent
                width: 48; height: 48; radius: 24
                color: "#8A000000"
                border.width: 1.5
                border.color: Qt.rgba(1, 1, 1, 0.7)
                opacity: bubble.playable ? 1 : 0.5
                Icon { anchors.centerIn: parent; codePoint: 0xe037; size: 30; color: "white" }
            }
            ThemedText {
                anchors.left: parent.left
                anchors.bottom: parent.bottom
                anchors.margins: 8
                text: Tr.t("video")
                textStyle: Theme.labelSmall
                color: Qt.rgba(1, 1, 1, 0.8)
            }
        }
        ThemedText {
            objectName: "videoCaption"
            visible: bubble.caption !== ""
            width: parent.width
            leftPadding: 12; rightPadding: 12; topPadding: 8; bottomPadding: 10
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: bubble.caption
            color: bubble.received ? Theme.onSurface : Theme.onTertiaryContainer
            textStyle: Theme.bodyLarge
        }
    }
    TapHandler {
        onTapped: if (bubble.playable) bubble.openRequested()
        onLongPressed: bubble.longPressed()
    }
    CornerMask {
        anchors.fill: parent
        radius: bubble.radius
        color: Theme.pageBackground
        squareBottomLeft: bubble.tail && bubble.received
        squareBottomRight: bubble.tail && !bubble.received
    }
}
