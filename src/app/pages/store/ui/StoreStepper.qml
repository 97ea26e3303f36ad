import QtQuick
import Marovine

// A labelled choice with minus and plus beside its value; the controller decides what a tap does.
Item {
    id: stepper
    property string label: ""
    property int value: 1
    signal minus
    signal plus

    implicitHeight: 44

    ThemedText {
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - controls.width - 8
        textStyle: Theme.bodyMedium
        elide: Text.ElideRight
        text: stepper.label
    }
    Row {
        id: controls
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        MouseArea {
            objectName: "stepperMinus"
            width: 36
            height: 36
            cursorShape: Qt.PointingHandCursor
            onClicked: stepper.minus()
            Icon {
                anchors.centerIn: parent
                codePoint: 0xE15D
                size: 28
                color: Theme.onSurface
                opacity: parent.pressed ? 0.6 : 1
            }
        }
        ThemedText {
            objectName: "stepperValue"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(32, implicitWidth)
            horizontalAlignment: Text.AlignHCenter
            textStyle: Theme.titleMedium
            text: String(stepper.value)
        }
        MouseArea {
            objectName: "stepperPlus"
            width: 36
            height: 36
            cursorShape: Qt.PointingHandCursor
            onClicked: stepper.plus()
            Icon {
                anchors.centerIn: parent
                codePoint: 0xE148
                size: 28
                color: Theme.onSurface
                opacity: parent.pressed ? 0.6 : 1
            }
        }
    }
}
