import QtQuick
import Marovine

// The photo picker's actions as a list; a tap closes the sheet with the item's id. The delete
// item does nothing while no delete action was given.
Item {
    id: sheet
    objectName: "photoPickerSheet"
    property var items: []
    property bool deleteEnabled: false

    implicitHeight: list.implicitHeight + 8

    Column {
        id: list
        width: parent.width
        Repeater {
            model: sheet.items
            delegate: Item {
                id: row
                required property var modelData
                objectName: "photoPickerItem_" + modelData.id
                width: list.width
                height: 56

                Icon {
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    codePoint: row.modelData.icon
                    color: Theme.onSurfaceVariant
                }
                ThemedText {
                    x: 16 + 24 + 16
                    width: parent.width - x - 16
                    anchors.verticalCenter: parent.verticalCenter
                    textStyle: Theme.bodyLarge
                    elide: Text.ElideRight
                    text: row.modelData.text
                }
                TapHandler {
                    onTapped: {
                        if (row.modelData.id === "delete" && !sheet.deleteEnabled) return
                        OverlayEntry.close(row.modelData.id)
                    }
                }
            }
        }
    }
}
