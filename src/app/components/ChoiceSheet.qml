import QtQuick
import Marovine

// A titled list of choices; a tap closes the sheet with the choice's index.
Item {
    id: sheet
    objectName: "choiceSheet"
    property string title
    property var items: []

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
                    width: parent.width - 32
                    anchors.verticalCenter: parent.verticalCenter
                    textStyle: Theme.bodyLarge
                    elide: Text.ElideRight
                    text: choice.modelData
                }
                TapHandler { onTapped: OverlayEntry.close(choice.index) }
            }
        }
    }
}
