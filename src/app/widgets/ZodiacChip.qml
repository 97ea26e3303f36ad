import QtQuick
import Marovine

// A member's Western zodiac sign (its English name, trimmed, exact case) with its glyph and its
// name in the current language; any other value shows an empty box of size zero.
Item {
    id: chip
    property string sign: ""
    readonly property var entry: ProfileChips.zodiac(sign)
    readonly property bool shown: entry.label !== undefined

    implicitWidth: shown ? face.implicitWidth : 0
    implicitHeight: shown ? face.implicitHeight : 0

    IconChip {
        id: face
        objectName: "zodiacChipFace"
        visible: chip.shown
        anchors.fill: parent
        codePoint: chip.shown ? chip.entry.codePoint : 0
        iconFamily: chip.shown ? chip.entry.iconFamily : ""
        label: chip.shown ? chip.entry.label : ""
        color: chip.shown ? chip.entry.color : "transparent"
    }
}
