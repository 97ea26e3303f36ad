import QtQuick
import Marovine

// A 40-px rounded button of a dialog's foot: filled in the filled-button colours, or outlined.
Rectangle {
    id: button
    property string text: ""
    property bool filled: true
    signal clicked

    implicitWidth: Math.max(120, label.implicitWidth + 48)
    implicitHeight: 40
    radius: height / 2
    color: filled ? Theme.filledButtonBackground : "transparent"
    border.width: filled ? 0 : 1
    border.color: Theme.outline

    ThemedText {
        id: label
        anchors.centerIn: parent
        width: Math.min(implicitWidth, button.width - 24)
        elide: Text.ElideRight
        textStyle: Theme.labelLarge
        color: button.filled ? Theme.filledButtonForeground : Theme.primary
        text: button.text
    }
    // The state layer of a press.
    Rectangle {
        anchors.fill: parent
        radius: parent.radius
        color: label.color
        opacity: tap.pressed ? 0.12 : 0
    }
    TapHandler {
        id: tap
        onTapped: button.clicked()
    }
}
