import QtQuick
import Marovine

// A titled list of choices, the current one (if any) with a check mark; a tap closes the sheet
// with the choice's index.
Item {
    id: sheet
    objectName: "choiceSheet"
    property string title
    property var items: []
    property int current: -1

    implicitHeight: column.implicitHeight + 8

    Column {
        id: column
        width: parent.width
        ThemedText {
            visible: sheet.title !== ""
            x: 16
            width: parent.width - 32
            height: 48
            verticalAlignment: Text.AlignVCenter
            textStyle: Theme.titleMedium
            text: sheet.title
        }
        Repeater {
            model: sheet.items
            delegate: Item {
                id: choice
                required property int index
                required property var modelData
                objectName: "choice_" + index
                width: column.width
                height: 52
                ThemedText {
                    x: 16
                    width: parent.width - 32 - (check.visible ? check.width + 8 : 0)
                    anchors.verticalCenter: parent.verticalCenter
                    textStyle: Theme.bodyLarge
                    elide: Text.ElideRight
                    text: choice.modelData
                }
                Icon {
                    id: check
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    visible: choice.index === sheet.current
                    codePoint: 0xE5CA  // check
                    color: Theme.primary
                }
                TapHandler { onTapped: OverlayEntry.close(choice.index) }
            }
        }
    }
}
