import QtQuick
import Marovine

// A Material Symbols Outlined glyph (or one of `family`) by code point (static instances at the theme's icon
// settings: weight 300, fill 0, optical size 24; grade 0, or 200 where `grade` asks for it, as
// the navigation bar's selected icons do), in a box of `size`.
Item {
    id: icon
    property int codePoint: 0
    property real size: 24
    property color color: Theme.iconColor
    property int grade: 0
    // Another icon font's family (the zodiac glyphs), for code points of that font.
    property string family: ""

    implicitWidth: size
    implicitHeight: size

    Text {
        anchors.centerIn: parent
        text: icon.codePoint > 0 ? Theme.icon(icon.codePoint) : ""
        textFormat: Text.PlainText
        font.family: icon.family !== "" ? icon.family : Theme.iconFamilyOfGrade(icon.grade)
        font.pixelSize: Math.round(icon.size)
        color: icon.color
    }
}
