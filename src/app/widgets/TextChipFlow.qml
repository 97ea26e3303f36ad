import QtQuick
import Marovine

// Texts as chips in wrapping lines, `spacing` apart within a line and `runSpacing` between lines.
// Flow has one spacing for both: each chip carries the difference below it, and the last line's
// is taken off the height again.
Flow {
    id: flow
    property var texts: []
    property real runSpacing: spacing
    readonly property real carried: Math.max(0, runSpacing - spacing)

    height: Math.max(0, implicitHeight - carried)
    Repeater {
        model: flow.texts
        delegate: Item {
            required property string modelData
            required property int index
            objectName: "chip_" + index
            width: chip.implicitWidth
            height: chip.implicitHeight + flow.carried
            TextChip {
                id: chip
                text: parent.modelData
            }
        }
    }
}
