import QtQuick
import Marovine

// The six filters as live thumbnails of the photo; a tap reports its index (selected()).
Item {
    id: strip
    objectName: "photoFilterStrip"
    property var thumbnails: []
    property var labels: []
    property int selectedIndex: 0
    signal selected(int index)

    implicitHeight: 88

    ListView {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 6
        anchors.bottomMargin: 6
        orientation: ListView.Horizontal
        spacing: 10
        clip: true
        model: strip.labels.length
        delegate: Column {
            id: item
            required property int index
            readonly property bool isSelected: index === strip.selectedIndex
            objectName: "photoFilter" + index
            width: 60

            Rectangle {
                id: frame
                objectName: "photoFilterFrame"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 52 + 4
                height: 52 + 4
                radius: 10
                color: "transparent"
                border.width: item.isSelected ? 2.5 : 1.0
                border.color: item.isSelected ? Theme.primary : Theme.withOpacity(Theme.outline, 0.35)
                Behavior on border.width { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }

                PhotoView {
                    id: thumb
                    x: 2
                    y: 2
                    width: 52
                    height: 52
                    cover: true
                    // The thumbnails come once the photo is decoded.
                    Binding on image {
                        when: item.index < strip.thumbnails.length
                        value: strip.thumbnails[item.index]
                    }
                }
                CornerMask {
                    anchors.fill: thumb
                    radius: 8
                    color: Theme.surface
                }
            }
            Item { width: 1; height: 4 }
            ThemedText {
                objectName: "photoFilterLabel"
                width: 60
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                maximumLineCount: 1
                textStyle: Theme.labelSmall
                font.weight: item.isSelected ? Font.DemiBold : Font.Normal
                color: item.isSelected ? Theme.primary : Theme.withOpacity(Theme.onSurface, 0.75)
                text: strip.labels[item.index]
            }
            TapHandler { onTapped: strip.selected(item.index) }
        }
    }
}
