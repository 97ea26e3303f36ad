import QtQuick
import Marovine

// A labelled box that shows a picked value and opens its picker when tapped; its error, if any,
// in the error colour below.
Column {
    id: box
    property string label: ""
    property string value: ""
    property string errorText: ""
    property int trailingIcon: 0
    signal tapped

    width: parent ? parent.width : implicitWidth
    spacing: 5

    ThemedText { textStyle: Theme.bodySmall; text: box.label }
    Rectangle {
        width: parent.width
        height: 52
        radius: Theme.textFieldRadius
        color: "transparent"
        border.width: 1
        border.color: box.errorText !== "" ? Theme.error : Theme.textFieldBorder
        ThemedText {
            objectName: "pickerValue"
            x: Theme.textFieldPaddingH
            width: parent.width - x - 48
            anchors.verticalCenter: parent.verticalCenter
            elide: Text.ElideRight
            textStyle: Theme.bodyLarge
            text: box.value
        }
        Icon {
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            codePoint: box.trailingIcon
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: box.tapped()
        }
    }
    ThemedText {
        objectName: "pickerError"
        visible: box.errorText !== ""
        width: parent.width
        wrapMode: Text.Wrap
        textStyle: Theme.bodySmall
        color: Theme.error
        text: box.errorText
    }
}
