import QtQuick
import Marovine

// The strip under the carousel: one anchor per item (the current one's glyph, the others a dot)
// with its slot letter. It advances by itself every 4.2 s while nothing is held and there is more
// than one item; a tap on an anchor selects it. It reports the current item through `picked`.
Item {
    id: strip
    property var items: []
    property string mainTag: ""
    property int currentIndex: 0
    property bool held: false
    signal picked(var item)

    function setCurrentIndex(index) {
        if (items.length === 0) return
        currentIndex = Math.max(0, Math.min(index, items.length - 1))
    }
    function select(index) {
        if (items.length === 0) return
        setCurrentIndex(index)
        picked(items[currentIndex])
    }
    onItemsChanged: if (currentIndex >= items.length) currentIndex = 0

    implicitHeight: 48

    Timer {
        objectName: "indicatorTimer"
        interval: 4200
        repeat: true
        running: strip.visible && strip.items.length > 1 && !strip.held
        onTriggered: strip.select((strip.currentIndex + 1) % strip.items.length)
    }
    Row {
        anchors.centerIn: parent
        Repeater {
            model: strip.items
            delegate: Column {
                required property var modelData
                required property int index
                objectName: "anchor_" + index
                width: 28
                Item {
                    width: 28; height: 24
                    Icon {
                        anchors.centerIn: parent
                        visible: index === strip.currentIndex
                        codePoint: modelData.glyph
                        size: 24
                        color: Theme.onSurface
                    }
                    Rectangle {
                        anchors.centerIn: parent
                        visible: index !== strip.currentIndex
                        width: 6; height: 6; radius: 3
                        color: Theme.withOpacity(Theme.primary, 0.5)
                    }
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    height: 12
                    text: modelData.venueId !== "" ? "P" : (modelData.identity === strip.mainTag ? "M" : "s")
                    font.pixelSize: 10
                    font.weight: Font.ExtraBold
                    color: Theme.onSurfaceVariant
                }
                TapHandler { onTapped: strip.select(index) }
            }
        }
    }
}
