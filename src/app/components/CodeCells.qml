import QtQuick
import Marovine

// Six cells over one hidden input: each shows its digit over a 2-px line, and a digit pops in
// as it is typed; backspace takes the last digit and moves the mark back a cell.
Item {
    id: cells
    objectName: "codeCells"
    property string code: ""
    signal edited(string text)

    // Takes the keyboard focus away, as once the code is complete.
    function releaseFocus() { input.focus = false }

    implicitWidth: row.implicitWidth
    implicitHeight: 60

    TextInput {
        id: input
        objectName: "codeInput"
        anchors.fill: parent
        opacity: 0
        focus: true
        inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhSensitiveData
        text: cells.code
        // A pasted code fills every cell, whatever spaces or dashes it carries; the holder decides
        // whether `code` follows.
        onTextEdited: {
            const digits = text.replace(/[^0-9]/g, "").slice(0, 6)
            cells.edited(digits)
            if (text !== digits) text = Qt.binding(() => cells.code)
        }
    }
    Row {
        id: row
        spacing: 8
        Repeater {
            model: 6
            delegate: Item {
                required property int index
                readonly property string digit: index < cells.code.length ? cells.code.charAt(index) : ""
                width: 46
                height: 60
                ThemedText {
                    anchors.centerIn: parent
                    textStyle: Theme.bodyLarge
                    text: parent.digit
                    scale: 1
                    onTextChanged: if (text !== "") pop.restart()
                    NumberAnimation on scale {
                        id: pop
                        running: false
                        from: 0.6
                        to: 1
                        duration: 180
                        easing.type: Easing.InQuad
                    }
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 2
                    color: parent.digit !== "" || input.cursorPosition === index ? Theme.primary : Theme.outlineVariant
                }
            }
        }
    }
    MouseArea {
        anchors.fill: parent
        onClicked: input.forceActiveFocus()
    }
}
