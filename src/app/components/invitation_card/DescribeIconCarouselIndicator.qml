import QtQuick
import Marovine

// The strip under the carousel: one anchor per item (the current one's glyph, the others a dot)
// with its slot letter, in a row that scrolls sideways when it is wider than the strip and keeps
// the current anchor in sight. Which one is current, and the auto-advance, belong to the sheet's
// controller; a tap on an anchor reports its index, a pointer held on the strip `held`. While
// `scrubbing` (the carousel is being dragged) it switches and scrolls without animations.
Item {
    id: strip
    property var items: []
    property string mainTag: ""
    property int currentIndex: 0
    property bool scrubbing: false
    signal picked(int index)
    signal held(bool down)

    readonly property real anchorWidth: 28
    readonly property real endMargin: 20

    implicitHeight: 48

    // The offset that centres the current anchor, within what the row can scroll.
    function anchorOffset() {
        const centre = currentIndex * anchorWidth + endMargin + anchorWidth / 2
        const most = Math.max(0, scroller.contentWidth - scroller.width)
        return Math.min(Math.max(centre - scroller.width / 2, 0), most)
    }
    function reveal() {
        // Not laid out yet: the next frame tries again.
        if (scroller.width <= 0) {
            Qt.callLater(strip.reveal)
            return
        }
        const target = anchorOffset()
        slide.stop()
        if (Math.abs(scroller.contentX - target) < 1) return
        if (strip.scrubbing) {
            scroller.contentX = target
        } else {
            slide.to = target
            slide.start()
        }
    }
    onCurrentIndexChanged: reveal()
    onScrubbingChanged: reveal()
    onItemsChanged: reveal()
    onWidthChanged: reveal()

    NumberAnimation {
        id: slide
        target: scroller
        property: "contentX"
        duration: 300
        easing.type: Easing.OutCubic
    }

    Flickable {
        id: scroller
        objectName: "indicatorScroller"
        anchors.fill: parent
        clip: true
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        contentHeight: height
        // At least as wide as the strip, so that a short row sits in the middle. Reckoned from
        // the items, not from the row, whose width follows only at its next layout.
        readonly property real rowWidth: strip.items.length * strip.anchorWidth
        contentWidth: Math.max(width, rowWidth + 2 * strip.endMargin)
        Row {
            id: row
            x: (scroller.contentWidth - scroller.rowWidth) / 2
            anchors.verticalCenter: parent.verticalCenter
            Repeater {
                model: strip.items
                delegate: Column {
                    id: anchor
                    required property var modelData
                    required property int index
                    readonly property bool current: index === strip.currentIndex
                    readonly property string letter: modelData.venueId !== "" ? "P"
                                                     : (modelData.identity === strip.mainTag ? "M" : "s")
                    objectName: "anchor_" + index
                    width: strip.anchorWidth
                    Accessible.role: Accessible.Button
                    Accessible.name: letter + " " + modelData.title
                    Accessible.onPressAction: strip.picked(index)
                    Item {
                        width: strip.anchorWidth
                        height: 24
                        Icon {
                            objectName: "indicator-icon-" + anchor.index
                            anchors.centerIn: parent
                            codePoint: anchor.modelData.glyph
                            size: 24
                            color: Theme.onSurface
                            scale: anchor.current ? 1 : 0
                            visible: scale > 0
                            Behavior on scale {
                                enabled: !strip.scrubbing
                                NumberAnimation { duration: 250; easing.type: Easing.InOutElastic }
                            }
                        }
                        Rectangle {
                            objectName: "indicator-dot-" + anchor.index
                            anchors.centerIn: parent
                            width: 6; height: 6; radius: 3
                            color: Theme.withOpacity(Theme.primary, 0.5)
                            scale: anchor.current ? 0 : 1
                            visible: scale > 0
                            Behavior on scale {
                                enabled: !strip.scrubbing
                                NumberAnimation { duration: 250; easing.type: Easing.InOutElastic }
                            }
                        }
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        height: 12
                        text: anchor.letter
                        font.family: Theme.fontFamily
                        font.pixelSize: 10
                        font.weight: Font.ExtraBold
                        color: Theme.onSurfaceVariant
                        Accessible.ignored: true
                    }
                    TapHandler { onTapped: strip.picked(anchor.index) }
                }
            }
        }
    }
    // Laid over the row, since the row's scrolling takes the press before the strip could see
    // it; it only watches.
    Item {
        anchors.fill: parent
        PointHandler {
            onActiveChanged: strip.held(active)
        }
    }
}
