import QtQuick
import Marovine

// One chip of the friends page's group selector: a folder in a 56-px circle, filled when
// selected, with the group's name under it.
Item {
    id: chip
    property string label: ""
    property bool selected: false
    signal tapped
    width: 64
    height: 56 + 4 + caption.implicitHeight
    Accessible.role: Accessible.Button
    Accessible.name: label

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 56
        height: 56
        radius: 28
        color: chip.selected ? Theme.primary : Theme.surface
        border.width: 1
        border.color: chip.selected ? Theme.primary : Theme.onSurface
        Icon {
            anchors.centerIn: parent
            codePoint: 0xE2C7
            size: 24
            color: chip.selected ? Theme.onPrimary : Theme.onSurface
        }
    }
    ThemedText {
        id: caption
        y: 60
        width: parent.width
        text: chip.label
        textStyle: Theme.labelSmall
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        maximumLineCount: 1
        wrapMode: Text.NoWrap
    }
    TapHandler { onTapped: chip.tapped() }
}
