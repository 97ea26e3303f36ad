import QtQuick
import Marovine

// A whole-number stepper: minus, the value, plus, spread evenly. `callback` gets the value
// 500 ms after the last change (and the initial value 500 ms after the field shows), also when
// the field has gone meanwhile; so make it a method of the controller (`callback: logic.setLimit`).
Item {
    id: field
    property int initialValue: 0
    property int minimum: 0
    property int maximum: 0
    property var callback: null
    readonly property int value: fieldState.value
    readonly property NumFieldState stepper: fieldState

    implicitWidth: 240
    implicitHeight: Math.max(42, valueText.implicitHeight)

    NumFieldState {
        id: fieldState
        initialValue: field.initialValue
        minimum: field.minimum
        maximum: field.maximum
        callback: field.callback
    }
    Component.onCompleted: fieldState.start()

    // Equal space before, between and after the three parts.
    readonly property real gap: Math.max(0, (width - minus.width - valueText.implicitWidth - plus.width) / 4)

    MouseArea {
        id: minus
        objectName: "numFieldMinus"
        x: field.gap
        anchors.verticalCenter: parent.verticalCenter
        width: 42
        height: 42
        onClicked: fieldState.decrement()
        Icon {
            anchors.centerIn: parent
            codePoint: 0xE15C
            size: 42
            color: Theme.onSurface
            opacity: minus.pressed ? 0.6 : 1
        }
    }
    ThemedText {
        id: valueText
        objectName: "numFieldValue"
        x: minus.x + minus.width + field.gap
        anchors.verticalCenter: parent.verticalCenter
        textStyle: Theme.displayMedium
        text: String(fieldState.value)
    }
    MouseArea {
        id: plus
        objectName: "numFieldPlus"
        x: valueText.x + valueText.implicitWidth + field.gap
        anchors.verticalCenter: parent.verticalCenter
        width: 42
        height: 42
        onClicked: fieldState.increment()
        Icon {
            anchors.centerIn: parent
            codePoint: 0xE147
            size: 42
            color: Theme.onSurface
            opacity: plus.pressed ? 0.6 : 1
        }
    }
}
