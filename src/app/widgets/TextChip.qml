import QtQuick
import Marovine

// A rounded box of text in the primary container colour; with a fixed height it centres the text.
Rectangle {
    id: chip
    property string text: ""
    property real fixedHeight: 0

    implicitWidth: label.implicitWidth + 2 * 8
    implicitHeight: fixedHeight > 0 ? fixedHeight : label.implicitHeight + 2 * 3
    radius: 16
    color: Theme.primaryContainer

    ThemedText {
        id: label
        anchors.centerIn: parent
        textStyle: Theme.bodyMedium
        text: chip.text
    }
}
