import QtQuick
import Marovine

// A dock slot's round tile with a symbol: the surface colour, or the inverse surface when its
// tab is shown.
Rectangle {
    id: tile
    property int codePoint: 0
    property bool selected: false
    width: 54
    height: 54
    radius: 27
    color: selected ? Theme.inverseSurface : Theme.surface
    Icon {
        anchors.centerIn: parent
        codePoint: tile.codePoint
        color: tile.selected ? Theme.onInverseSurface : Theme.onSurface
    }
}
