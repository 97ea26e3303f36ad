import QtQuick
import Marovine

// The card's compact switch in the theme's tertiary colours. It shows `checked` and reports a
// flip through `toggled(wanted)`; the owner decides (the card's switches follow the document).
Item {
    id: control
    property bool checked: false
    property bool enabled: true
    signal toggled(bool wanted)

    implicitWidth: 44
    implicitHeight: 26
    opacity: 1

    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: checked

    Rectangle {
        id: track
        anchors.fill: parent
        radius: height / 2
        color: !control.enabled ? "transparent"
               : control.checked ? Theme.tertiary : Theme.surfaceContainerHighest
        border.width: control.checked && control.enabled ? 0 : 1.5
        border.color: control.enabled ? Theme.outline : Theme.withOpacity(Theme.onSurface, 0.38)
        Behavior on color { ColorAnimation { duration: 150 } }
    }
    Rectangle {
        width: control.checked ? 18 : 14
        height: width
        radius: width / 2
        anchors.verticalCenter: parent.verticalCenter
        x: control.checked ? parent.width - width - 4 : 6
        color: !control.enabled ? Theme.withOpacity(Theme.onSurface, 0.38)
               : control.checked ? Theme.onTertiary : Theme.outline
        Behavior on x { NumberAnimation { duration: 150 } }
    }
    MouseArea {
        anchors.fill: parent
        anchors.margins: -6
        enabled: control.enabled
        onClicked: control.toggled(!control.checked)
    }
}
