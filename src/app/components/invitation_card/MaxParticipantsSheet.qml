import QtQuick
import Marovine

// The maximum number of participants: the stepper reports to the editor, which stores only a
// change.
Item {
    id: sheet
    objectName: "maxParticipantsSheet"
    property MaxParticipantsEditor editor
    implicitHeight: column.implicitHeight + 32

    Column {
        id: column
        x: 16
        width: parent.width - 32
        spacing: 16
        ThemedText { text: Tr.t("maxParticipants"); textStyle: Theme.titleMedium }
        NumField {
            objectName: "maxParticipantsField"
            anchors.horizontalCenter: parent.horizontalCenter
            initialValue: sheet.editor ? sheet.editor.initialValue : 10
            minimum: sheet.editor ? sheet.editor.lowest : 0
            maximum: sheet.editor ? sheet.editor.highest : 20
            callback: sheet.editor ? sheet.editor.report : null
        }
    }
}
