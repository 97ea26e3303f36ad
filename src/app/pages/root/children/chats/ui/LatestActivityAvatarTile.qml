import QtQuick
import Marovine

// A 56-px picture with the new-activity dot and a one-line label under it; a tap anywhere on the
// tile runs `tapped`.
Item {
    id: tile
    property alias avatar: holder.data
    property string label: ""
    signal tapped
    width: 56
    height: 56 + 4 + caption.implicitHeight
    Accessible.role: Accessible.Button
    Accessible.name: label

    Item {
        id: holder
        width: 56
        height: 56
    }
    LatestActivityCornerBadge {
        x: 56 - width
        y: 56 - height
    }
    ThemedText {
        id: caption
        y: 60
        width: 56
        text: tile.label
        textStyle: Theme.labelSmall
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        maximumLineCount: 1
        wrapMode: Text.NoWrap
    }
    TapHandler { onTapped: tile.tapped() }
}
