import QtQuick
import QtQuick.Controls.Basic as Basic
import Marovine

// A borderless text field of the card's sheets in the theme's colours.
Basic.TextField {
    id: field
    font.family: Theme.bodyLarge.family
    font.pointSize: Theme.bodyLarge.pointSize
    color: Theme.onSurface
    placeholderTextColor: Theme.withOpacity(Theme.onSurface, 0.5)
    selectionColor: Theme.withOpacity(Theme.primary, 0.3)
    selectedTextColor: Theme.onSurface
    leftPadding: 12
    rightPadding: 12
    background: Rectangle {
        radius: Theme.textFieldRadius
        color: Theme.surfaceContainerHigh
    }
}
