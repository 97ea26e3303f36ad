import QtQuick
import QtQuick.Controls.Basic as Basic
import Marovine

// A labelled text field: the label in body small, 5 px, an outlined field in body large, and an
// optional element below it. `validator` (text → error text, empty when fine) runs on validate();
// the error shows under the field in the error colour.
Column {
    id: form
    property string label: ""
    property alias text: field.text
    property alias placeholderText: field.placeholderText
    property bool obscure: false
    property bool readOnly: false
    property int maximumLength: 32767
    property int inputMethodHints: Qt.ImhNone
    property bool autocorrect: true
    property var validator: null
    property Component trailing: null
    property string errorText: ""
    readonly property alias field: field
    signal saved(string text)
    signal accepted

    // Runs the validator; true when the text passes.
    function validate() {
        errorText = validator ? (validator(field.text) || "") : ""
        return errorText === ""
    }
    function save() {
        saved(field.text)
    }

    spacing: 5
    width: parent ? parent.width : implicitWidth

    ThemedText {
        visible: form.label !== ""
        width: parent.width
        wrapMode: Text.Wrap
        textStyle: Theme.bodySmall
        text: form.label
    }
    Basic.TextField {
        id: field
        objectName: "freeTextField"
        width: parent.width
        focus: false
        readOnly: form.readOnly
        maximumLength: form.maximumLength
        echoMode: form.obscure ? TextInput.Password : TextInput.Normal
        inputMethodHints: form.inputMethodHints | (form.autocorrect ? Qt.ImhNone : Qt.ImhNoPredictiveText)
        leftPadding: Theme.textFieldPaddingH
        rightPadding: Theme.textFieldPaddingH
        topPadding: Theme.textFieldPaddingV
        bottomPadding: Theme.textFieldPaddingV
        font.family: Theme.bodyLarge.family
        font.pointSize: Theme.bodyLarge.pointSize
        font.letterSpacing: Theme.letterSpacingFor(Theme.bodyLarge.letterSpacing, text)
        color: Theme.onSurface
        placeholderTextColor: Theme.withOpacity(Theme.onSurface, 0.5)
        selectionColor: Theme.withOpacity(Theme.primary, 0.3)
        selectedTextColor: Theme.onSurface
        background: Rectangle {
            radius: Theme.textFieldRadius
            color: "transparent"
            border.width: field.activeFocus ? 2 : 1
            border.color: form.errorText !== "" ? Theme.error : Theme.textFieldBorder
        }
        onAccepted: form.accepted()
    }
    ThemedText {
        objectName: "freeTextFieldError"
        visible: form.errorText !== ""
        width: parent.width
        wrapMode: Text.Wrap
        textStyle: Theme.bodySmall
        color: Theme.error
        text: form.errorText
    }
    Loader {
        active: form.trailing !== null
        sourceComponent: form.trailing
    }
}
