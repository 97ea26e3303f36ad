import QtQuick
import Marovine

// The strip under the carousel: one anchor per item (the current one's glyph, the others a dot)
// with its slot letter. Which one is current, and the auto-advance, belong to the sheet's
// controller; a tap on an anchor reports its index, a pointer held on the strip `held`.
Item {
    id: strip
    property var items: []
    property string mainTag: ""
    property int currentIndex: 0
    signal picked(int index)
    signal held(bool down)

    implicitHeight: 48

    TapHandler {
        onPressedChanged: strip.held(pressed)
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
                TapHandler { onTapped: strip.picked(index) }
            }
        }
    }
}
