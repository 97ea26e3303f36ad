import QtQuick
import Marovine

// The recording's progress as a strip of thin bars filling the width, one every three pixels:
// the bars already passed are short and dark, the rest tall and light.
Item {
    id: strip
    objectName: "voiceRecordVisualizer"
    property real progress: 0
    property real barHeight: 23
    property real passedHeight: 11
    property color restColor: "#D9D9D9"
    property color passedColor: "#3A3A3A"
    property real barWidth: 1
    property real gap: 2
    readonly property int bars: Math.max(0, Math.floor(width / (barWidth + gap)))
    implicitHeight: barHeight

    Repeater {
        model: strip.bars
        Rectangle {
            readonly property bool passed: index / strip.bars <= strip.progress
            x: index * (strip.barWidth + strip.gap) + strip.gap / 2
            width: strip.barWidth
            height: passed ? strip.passedHeight : strip.barHeight
            anchors.verticalCenter: parent.verticalCenter
            color: passed ? strip.passedColor : strip.restColor
        }
    }
}
