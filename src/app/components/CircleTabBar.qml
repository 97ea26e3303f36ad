import QtQuick
import Marovine

// Tabs centred in a row, their labels translated from `keys`; the selected one is marked by a dot
// of radius 3 whose centre sits 8 above the bottom of its tab. Each tab is named
// `namePrefix` + its key.
Item {
    id: tabs
    property var keys: []
    property int current: 0
    property string namePrefix: "tab_"
    // A tab the member chose.
    signal selected(int index)
    implicitHeight: 48
    height: implicitHeight

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        height: parent.height
        spacing: 8
        Repeater {
            model: tabs.keys
            delegate: Item {
                required property string modelData
                required property int index
                objectName: tabs.namePrefix + modelData
                width: label.implicitWidth + 32
                height: tabs.height
                ThemedText {
                    id: label
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.verticalCenterOffset: -4
                    text: Tr.t(parent.modelData)
                    textStyle: Theme.titleSmall
                    color: parent.index === tabs.current ? Theme.onSurface : Theme.onSurfaceVariant
                }
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: parent.height - 8 - radius
                    width: 6
                    height: 6
                    radius: 3
                    color: Theme.onSurface
                    visible: parent.index === tabs.current
                }
                TapHandler {
                    onTapped: {
                        tabs.current = parent.index
                        tabs.selected(parent.index)
                    }
                }
            }
        }
    }
}
