import QtQuick
import Marovine

// The chosen icons and venues as large picture cards, the centred one seven ninths of the width;
// with nothing chosen, the empty slideshow card. It reports taps, scrolling and settling.
Item {
    id: carousel
    property var items: []
    property string mainTag: ""
    signal itemTapped(int index)
    signal scrolled(int index)
    signal settled(int index)
    signal pressedChanged(bool down)

    function jumpToKey(identity) {
        for (let i = 0; i < items.length; ++i) {
            if (items[i].identity === identity) {
                list.currentIndex = i
                list.positionViewAtIndex(i, ListView.Center)
                return
            }
        }
    }
    readonly property int currentIndex: list.currentIndex

    implicitHeight: 220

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
        model: carousel.items
        clip: true
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        preferredHighlightBegin: width / 9
        preferredHighlightEnd: width * 8 / 9
        highlightMoveDuration: 300
        onCurrentIndexChanged: if (moving) carousel.scrolled(currentIndex)
        onMovementEnded: carousel.settled(currentIndex)
        onMovingChanged: carousel.pressedChanged(moving)
        delegate: Item {
            id: slot
            required property var modelData
            required property int index
            width: list.width * 7 / 9
            height: list.height
            Rectangle {
                objectName: "carouselCard_" + slot.modelData.identity
                anchors.fill: parent
                anchors.margins: 4
                radius: 28
                clip: true
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: Theme.primaryContainer }
                    GradientStop { position: 1; color: Theme.tertiaryContainer }
                }
                Image {
                    anchors.fill: parent
                    source: slot.modelData.image
                    fillMode: Image.PreserveAspectCrop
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
                        anchors.centerIn: parent
                        text: slot.modelData.venueId !== "" ? "place"
                              : (slot.modelData.identity === carousel.mainTag ? "main" : "secondary")
                        color: "white"
                        font.pixelSize: 9
                        font.bold: true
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
}
