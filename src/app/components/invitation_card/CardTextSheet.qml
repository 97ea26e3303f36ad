import QtQuick
import QtQuick.Controls.Basic as Basic
import Marovine

// The name or description sheet: one field with a length counter; OK writes it.
Item {
    id: sheet
    objectName: "cardTextSheet"
    property CardTextEditor editor
    implicitHeight: column.implicitHeight + 24

    Connections {
        target: sheet.editor
        function onDone() { sheet.OverlayEntry.close(true) }
    }
    Column {
        id: column
        x: 16
        width: parent.width - 32
        spacing: 8
        ThemedText { text: sheet.editor ? sheet.editor.title : ""; textStyle: Theme.titleMedium }
        SheetField {
            id: field
            objectName: "cardTextField"
            width: parent.width
            text: sheet.editor ? sheet.editor.text : ""
            placeholderText: sheet.editor ? sheet.editor.placeholder : ""
            // Characters as a reader counts them: an emoji or a flag is one.
            validator: GraphemeLimit { id: limit; maximum: sheet.editor ? sheet.editor.maxLength : 20 }
            onAccepted: sheet.editor.requestSubmit(text)
        }
        Item {
            width: parent.width
            height: counter.implicitHeight
            ThemedText {
                objectName: "cardTextError"
                visible: sheet.editor !== null && sheet.editor.error !== ""
                text: sheet.editor ? sheet.editor.error : ""
                textStyle: Theme.bodySmall
                color: Theme.error
            }
            ThemedText {
                id: counter
                objectName: "cardTextCounter"
                anchors.right: parent.right
                text: limit.count(field.text) + "/" + limit.maximum
                textStyle: Theme.bodySmall
                color: Theme.onSurfaceVariant
            }
        }
        SheetFoot {
            onCancelled: sheet.OverlayEntry.close()
            onConfirmed: sheet.editor.requestSubmit(field.text)
        }
    }
}
