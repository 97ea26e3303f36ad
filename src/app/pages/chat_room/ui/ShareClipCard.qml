import QtQuick
import Marovine

// The card of something shared into a room (an activity, a venue): its picture on top when it
// has one, then a round badge beside the title (two lines at most) and a quieter line under it.
// With a picture the card takes the highest surface colour, without one the tertiary container.
Rectangle {
    id: card
    property string title: ""
    property string subtitle: ""
    property string backdropUrl: ""
    property real maxWidth: 300
    // The 36 px badge beside the title.
    default property alias badge: badgeSlot.data
    signal tapped
    signal longPressed

    readonly property bool hasBackdrop: backdropUrl !== ""
    readonly property color textColor: hasBackdrop ? Theme.onSurface : Theme.onTertiaryContainer
    width: maxWidth
    height: (hasBackdrop ? backdrop.height : 0) + Math.max(36, texts.implicitHeight) + 18
    radius: 20
    color: hasBackdrop ? Theme.surfaceContainerHighest : Theme.tertiaryContainer
    clip: true

    TapHandler {
        onTapped: card.tapped()
        onLongPressed: card.longPressed()
    }

    CheckedPicture {
        id: checkedBackdrop
        url: card.backdropUrl
    }
    Image {
        id: backdrop
        objectName: "shareCardBackdrop"
        visible: card.hasBackdrop
        width: card.width
        height: card.hasBackdrop ? Math.round(card.width / 1.91) : 0
        source: checkedBackdrop.source
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        sourceSize.width: Math.ceil(card.width * Screen.devicePixelRatio)
        Rectangle {
            anchors.fill: parent
            visible: backdrop.status !== Image.Ready
            color: Theme.onSurface
            opacity: 0.06
        }
    }
    Item {
        id: badgeSlot
        x: 12
        y: backdrop.height + 8
        width: 36; height: 36
    }
    Column {
        id: texts
        anchors.left: badgeSlot.right
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.rightMargin: 12
        y: backdrop.height + 8 + Math.max(0, (36 - implicitHeight) / 2)
        spacing: 2
        ThemedText {
            objectName: "shareCardTitle"
            width: parent.width
            text: card.title
            font.weight: Font.Bold
            color: card.textColor
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
        }
        ThemedText {
            objectName: "shareCardSubtitle"
            width: parent.width
            visible: text !== ""
            text: card.subtitle
            textStyle: Theme.bodySmall
            color: card.textColor
            opacity: 0.85
            elide: Text.ElideRight
        }
    }
}
