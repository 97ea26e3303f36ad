import QtQuick
import Marovine

// Choice chips that wrap: one per option ({value, label}); the chosen one is filled and marked.
Flow {
    id: chips
    property var options: []
    property string chosen: ""
    property string namePrefix: "chip_"
    signal picked(string value)
    spacing: 8

    Repeater {
        model: chips.options
        delegate: Rectangle {
            required property var modelData
            readonly property bool selected: modelData.value === chips.chosen
            objectName: chips.namePrefix + modelData.value
            width: content.implicitWidth + 24
            height: 32
            radius: 8
            color: selected ? Theme.secondaryContainer : "transparent"
            border.width: selected ? 0 : 1
            border.color: Theme.outline
            Row {
                id: content
                anchors.centerIn: parent
                spacing: 6
                Icon {
                    visible: parent.parent.selected
                    anchors.verticalCenter: parent.verticalCenter
                    codePoint: 0xe5ca
                    size: 18
                    color: Theme.onSecondaryContainer
                }
                ThemedText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.label
                    textStyle: Theme.labelLarge
                    color: parent.parent.selected ? Theme.onSecondaryContainer : Theme.onSurfaceVariant
                }
            }
            TapHandler { onTapped: chips.picked(modelData.value) }
        }
    }
}
