import QtQuick
import Marovine

// The address: type it, pick one of the places found, or keep the words as typed (always
// possible, also when no places service answers).
Item {
    id: sheet
    objectName: "addressSheet"
    property AddressEditor editor
    implicitHeight: column.implicitHeight + 24

    Connections {
        target: sheet.editor
        function onDone() { sheet.OverlayEntry.close(true) }
    }
    Timer {
        id: searchDelay
        interval: 350
        onTriggered: sheet.editor.requestSearch(field.text)
    }
    Column {
        id: column
        x: 16
        width: parent.width - 32
        spacing: 8
        ThemedText { text: Tr.t("addressHint"); textStyle: Theme.titleMedium }
        SheetField {
            id: field
            objectName: "addressField"
            width: parent.width
            text: sheet.editor ? sheet.editor.address : ""
            onTextEdited: searchDelay.restart()
            onAccepted: sheet.editor.requestUseTyped(text)
        }
        Repeater {
            model: sheet.editor ? sheet.editor.suggestions : []
            delegate: Item {
                required property var modelData
                required property int index
                objectName: "place_" + index
                width: column.width
                height: 48
                Icon { anchors.verticalCenter: parent.verticalCenter; codePoint: 0xE0C8; size: 20 }
                ThemedText {
                    x: 28
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 28
                    text: modelData.text
                    elide: Text.ElideRight
                }
                TapHandler { onTapped: sheet.editor.requestChoose(index) }
            }
        }
        SheetFoot {
            okName: "addressUseTyped"
            onCancelled: sheet.OverlayEntry.close()
            onConfirmed: sheet.editor.requestUseTyped(field.text)
        }
    }
}
