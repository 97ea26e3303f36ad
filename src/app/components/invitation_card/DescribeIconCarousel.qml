import QtQuick
import QtQuick.Shapes
import Marovine

// The chosen icons and venues as large picture cards, the centred one seven ninths of the width;
// with nothing chosen, the empty slideshow card. It reports taps, scrolling, settling and whether
// a pointer is down on it.
Item {
    id: carousel
    property var items: []
    property string mainTag: ""
    // What the carousel lies on: the cards' corners are rounded in it.
    property color pageColor: Theme.pageBackground
    signal itemTapped(int index)
    signal scrolled(int index)
    signal settled(int index)
    signal interactionChanged(bool down)

    // Moves to the first item whose identity is `identity`, animated; stays where it is when none.
    function jumpToKey(identity) {
        for (let i = 0; i < items.length; ++i) {
            if (items[i].identity === identity) {
                list.currentIndex = i
                return
            }
        }
    }
    readonly property int currentIndex: list.currentIndex

    implicitHeight: 220

    // A new list of items would start the list over at its first card, while the strip under it
    // keeps its place: the card at the same place stays (the first when there are fewer now).
    function takeItems() {
        const kept = list.currentIndex
        list.model = items
        const at = kept >= 0 && kept < items.length ? kept : 0
        if (items.length === 0) return
        list.currentIndex = at
        list.positionViewAtIndex(at, ListView.Center)
    }
    onItemsChanged: takeItems()
    Component.onCompleted: takeItems()

    Rectangle {
        objectName: "emptySlideshowCard"
        visible: carousel.items.length === 0
        anchors.centerIn: parent
        width: parent.width * 7 / 9 - 8
        height: parent.height - 8
        radius: 28
        color: Theme.surfaceContainerLowest
        Column {
            anchors.centerIn: parent
            width: parent.width - 72
            spacing: 8
            // Tinted, so that a dark card shows it light.
            TintedSvg {
                objectName: "slideshowEmptyMark"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 64; height: 64
                source: "qrc:/marovine/mrvn_logo_left_mark.svg"
                color: Theme.onSurfaceVariant
                fit: TintedSvg.Contain
                opacity: 0.72
                Accessible.role: Accessible.Graphic
                Accessible.name: "Marovine"
            }
            ThemedText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: Tr.t("slideshowEmptyTitle")
                textStyle: Theme.titleMedium
            }
            ThemedText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: Tr.t("slideshowEmptyHint")
                textStyle: Theme.bodySmall
                color: Theme.onSurfaceVariant
            }
        }
    }

    ListView {
        id: list
        objectName: "carouselList"
        anchors.fill: parent
        visible: carousel.items.length > 0
        orientation: ListView.Horizontal
        clip: true
        // Whole pixels: the corner mask covers whole pixels only, and a card at a fraction of one
        // would show a sliver of its picture beside the rounded corner.
        readonly property real slotWidth: Math.round(width * 7 / 9)
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        preferredHighlightBegin: Math.round((width - slotWidth) / 2)
        preferredHighlightEnd: preferredHighlightBegin + slotWidth
        highlightMoveDuration: 300
        onCurrentIndexChanged: if (moving) carousel.scrolled(currentIndex)
        onMovementEnded: carousel.settled(currentIndex)
        delegate: Item {
            id: slot
            required property var modelData
            required property int index
            width: list.slotWidth
            height: list.height
            Rectangle {
                id: card
                objectName: "carouselCard_" + slot.modelData.identity
                anchors.fill: parent
                anchors.margins: 4
                radius: 28
                clip: true
                color: Theme.surfaceContainerHighest
                // The theme background, under a picture that is missing, loading or broken.
                Shape {
                    anchors.fill: parent
                    ShapePath {
                        strokeWidth: -1
                        fillGradient: LinearGradient {
                            x1: 0; y1: 0
                            x2: card.width; y2: card.height
                            GradientStop { position: 0; color: Theme.primaryContainer }
                            GradientStop { position: 1; color: Theme.tertiaryContainer }
                        }
                        startX: 0; startY: 0
                        PathLine { x: card.width; y: 0 }
                        PathLine { x: card.width; y: card.height }
                        PathLine { x: 0; y: card.height }
                        PathLine { x: 0; y: 0 }
                    }
                }
                Image {
                    objectName: "carouselPicture_" + slot.modelData.identity
                    anchors.fill: parent
                    source: slot.modelData.image
                    sourceSize.width: width
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    visible: status === Image.Ready
                }
                Rectangle {
                    anchors.fill: parent
                    gradient: Gradient {
                        GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0x22 / 255) }
                        GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0x99 / 255) }
                    }
                }
                Rectangle {
                    x: 10; y: 10
                    width: chip.implicitWidth + 12
                    height: chip.implicitHeight + 6
                    radius: 6
                    color: Qt.rgba(0, 0, 0, 0.45)
                    Text {
                        id: chip
                        objectName: "carouselSlot_" + slot.modelData.identity
                        anchors.centerIn: parent
                        text: slot.modelData.venueId !== "" ? "place"
                              : (slot.modelData.identity === carousel.mainTag ? "main" : "secondary")
                        color: "white"
                        font.family: Theme.fontFamily
                        font.pixelSize: 9
                        font.bold: true
                    }
                }
                // The glyph over a softly blurred dark copy of itself, so that it stands out on a
                // light picture too.
                Repeater {
                    model: [{ dy: 1, alpha: 0.22 }, { dy: 2, alpha: 0.16 }, { dy: 3, alpha: 0.1 }]
                    delegate: Icon {
                        required property var modelData
                        x: (card.width - width) / 2
                        y: (card.height - height) / 2 + modelData.dy
                        codePoint: slot.modelData.glyph
                        size: 58
                        color: Qt.rgba(0, 0, 0, modelData.alpha)
                    }
                }
                Icon {
                    anchors.centerIn: parent
                    codePoint: slot.modelData.glyph
                    size: 58
                    color: Qt.rgba(1, 1, 1, 0.82)
                }
                Column {
                    x: 20
                    width: parent.width - 40
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 18
                    spacing: 5
                    ThemedText {
                        width: parent.width
                        text: slot.modelData.title
                        textStyle: Theme.titleLarge
                        font.weight: Font.ExtraBold
                        color: "white"
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    ThemedText {
                        width: parent.width
                        text: slot.modelData.subtitle
                        textStyle: Theme.bodySmall
                        color: Qt.rgba(1, 1, 1, 0.88)
                        maximumLineCount: 2
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                    }
                }
                // A clip is only ever rectangular: the page's colour rounds the corners.
                CornerMask {
                    anchors.fill: parent
                    radius: card.radius
                    color: carousel.pageColor
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: {
                        list.currentIndex = slot.index
                        carousel.itemTapped(slot.index)
                    }
                }
            }
        }
    }
    // A pointer down anywhere on the carousel, also while the list drags it. Laid over the cards,
    // since the list takes the press before its parent could see it; it only watches.
    Item {
        anchors.fill: parent
        PointHandler {
            onActiveChanged: carousel.interactionChanged(active)
        }
    }
}
