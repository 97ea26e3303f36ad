import QtQuick
import Marovine

// A bordered chip of a count and its label ("12 Followers").
Rectangle {
    id: chip
    property string count: ""
    property string label: ""
    // The object name of the count's text, for finding it.
    property string countName: ""
    signal tapped
    width: row.implicitWidth + 24
    height: 34
    radius: 17
    color: "transparent"
    border.width: 1
    border.color: Theme.outlineVariant

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        ThemedText {
            objectName: chip.countName
            text: chip.count
            textStyle: Theme.labelLarge
            font.bold: true
        }
        ThemedText {
            text: chip.label
            textStyle: Theme.labelLarge
            color: Theme.onSurfaceVariant
        }
    }
    TapHandler {
        onTapped: chip.tapped()
    }
}
