import QtQuick
import Marovine

// One of a stay's fields picked from its values (the sheet brings its drag handle): the title, then a row per value with its label
// and a check mark on the current one. A tap closes the sheet with that row's value.
Item {
    id: sheet
    objectName: "stayChoiceSheet"
    property string title
    property var rows: []
    property string current

    implicitHeight: column.implicitHeight + 16

    Column {
        id: column
        width: parent.width

        ThemedText {
            x: 16
            height: 40
            verticalAlignment: Text.AlignVCenter
            textStyle: Theme.titleMedium
            text: sheet.title
        }
        Repeater {
            model: sheet.rows
            delegate: Item {
                required property var modelData
                objectName: "stayChoice_" + modelData.value
                width: column.width
                height: 52
                ThemedText {
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    textStyle: Theme.bodyLarge
                    text: parent.modelData.label
                }
                Icon {
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    visible: parent.modelData.value === sheet.current
                    codePoint: 0xE5CA  // check
                    color: Theme.primary
                }
                TapHandler { onTapped: sheet.OverlayEntry.close(parent.modelData.value) }
                Accessible.role: Accessible.Button
                Accessible.name: modelData.label
            }
        }
    }
}
