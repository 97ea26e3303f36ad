import QtQuick
import Marovine

// Tabs of equal width, the chosen one in the selected label colour over an indicator line.
Item {
    id: bar
    property var labels: []
    property int current: 0
    signal picked(int index)
    implicitHeight: 48
    height: implicitHeight

    Row {
        anchors.fill: parent
        Repeater {
            model: bar.labels
            delegate: Item {
                required property string modelData
                required property int index
                objectName: "listingsTab_" + index
                width: bar.width / Math.max(1, bar.labels.length)
                height: bar.height
                ThemedText {
                    anchors.centerIn: parent
                    width: parent.width - 16
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    text: modelData
                    textStyle: Theme.titleSmall
                    // The theme's unselected label is a fixed grey, too faint on the dark surface.
                    color: index === bar.current ? Theme.tabSelectedLabel
                                                 : Theme.dark ? Theme.onSurfaceVariant
                                                              : Theme.tabUnselectedLabel
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: parent.width - 32
                    height: 3
                    radius: 1.5
                    color: Theme.primary
                    visible: index === bar.current
                }
                TapHandler { onTapped: bar.picked(index) }
            }
        }
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.outlineVariant
    }
}
