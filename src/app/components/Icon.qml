import QtQuick
import Marovine

// A Material Symbols Outlined glyph by code point (the static instance at the theme's icon
// settings: weight 300, fill 0, grade 0, optical size 24), in a box of `size`.
Item {
    id: icon
    property int codePoint: 0
    property real size: 24
    property color color: Theme.iconColor

    implicitWidth: size
    implicitHeight: size

    Text {
        anchors.centerIn: parent
        text: icon.codePoint > 0 ? Theme.icon(icon.codePoint) : ""
        textFormat: Text.PlainText
        font.family: Theme.iconFamily
        font.pixelSize: Math.round(icon.size)
        color: icon.color
    }
}
