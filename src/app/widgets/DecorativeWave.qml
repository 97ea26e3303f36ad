import QtQuick

// A value that goes from 0 up to 1 and back with an in-out ease, one way per `period` ms, in
// steps `interval` ms apart, while `running`; a pause keeps its place. Slow decorative motion
// looks the same at 25 steps a second as at the display's 60, for less than half the drawing.
Timer {
    id: wave
    property int period: 1000
    readonly property real value: phase < 0.5 ? 2 * phase * phase : 1 - 2 * (1 - phase) * (1 - phase)
    // Where the wave is, 0..1, one way.
    readonly property real phase: {
        const way = Math.max(1, period)
        const at = elapsed % (2 * way)
        return at < way ? at / way : 2 - at / way
    }
    property int elapsed: 0

    interval: 40
    repeat: true
    onTriggered: elapsed = (elapsed + interval) % (2 * Math.max(1, period))
}
