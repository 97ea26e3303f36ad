import QtQuick
import Marovine

// One of the 16 MBTI types (trimmed, any case), coloured by its temperament group; any other
// value shows an empty box of size zero.
Item {
    id: chip
    property string mbti: ""
    readonly property var entry: ProfileChips.mbti(mbti)
    readonly property bool shown: entry.label !== undefined

    implicitWidth: shown ? face.implicitWidth : 0
    implicitHeight: shown ? face.implicitHeight : 0

    IconChip {
        id: face
        objectName: "mbtiChipFace"
        visible: chip.shown
        anchors.fill: parent
        label: chip.shown ? chip.entry.label : ""
        color: chip.shown ? chip.entry.color : "transparent"
    }
}
