import QtQuick
import Marovine

// One setting: its label (and a smaller line under it, when there is one) at the start, its
// switch at the end. The owner decides what a flip does; the switch shows `checked`.
Item {
    id: row
    property string label: ""
    property string hint: ""
    property bool checked: false
    signal toggled(bool wanted)

    width: parent ? parent.width : 0
    implicitHeight: Math.max(56, texts.implicitHeight + 20)

    Column {
        id: texts
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.right: toggle.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        ThemedText {
            width: parent.width
            text: row.label
            textStyle: Theme.bodyLarge
            wrapMode: Text.Wrap
        }
        ThemedText {
            objectName: row.objectName + "Hint"
            width: parent.width
            visible: row.hint !== ""
            text: row.hint
            textStyle: Theme.bodySmall
            color: Theme.onSurfaceVariant
            wrapMode: Text.Wrap
        }
    }
    CardSwitch {
        id: toggle
        objectName: row.objectName + "Switch"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        checked: row.checked
        onToggled: (wanted) => row.toggled(wanted)
    }
}
