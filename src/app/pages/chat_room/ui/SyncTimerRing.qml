import QtQuick
import Marovine

// The recording display's ring: filled to seconds / 60 with a gap at both ends of the progress,
// full at one minute. From 50 seconds on it pulses (its colour from 38 % to full, a glow, and up
// to 4.5 % larger); where the desktop asks for less motion it stays at the pulse's peak instead.
Canvas {
    id: ring
    objectName: "syncTimerRing"
    property int seconds: 0
    property color ringColor: Theme.tertiaryContainer
    property color trackColor: Theme.withOpacity(Theme.onSurface, 0.28)
    readonly property bool pulsing: seconds >= 50
    property real pulse: 0
    readonly property real progress: Math.max(0, Math.min(1, seconds / 60))
    readonly property real glow: pulsing ? 0.25 + 0.75 * pulse : 0
    scale: pulsing ? 1 + 0.045 * pulse : 1

    SequentialAnimation on pulse {
        id: pulseAnimation
        running: ring.pulsing && !Theme.reduceMotion
        loops: Animation.Infinite
        NumberAnimation { from: 0; to: 1; duration: 780; easing.type: Easing.Bezier; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] }
        NumberAnimation { from: 1; to: 0; duration: 780; easing.type: Easing.Bezier; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] }
    }
    onPulsingChanged: pulse = pulsing && Theme.reduceMotion ? 1 : 0
    Component.onCompleted: if (pulsing && Theme.reduceMotion) pulse = 1

    onSecondsChanged: requestPaint()
    onPulseChanged: requestPaint()
    onRingColorChanged: requestPaint()
    onTrackColorChanged: requestPaint()

    function blended() {
        if (!pulsing) return ringColor
        const a = 0.38 + 0.62 * pulse
        return Qt.rgba(ringColor.r, ringColor.g, ringColor.b, ringColor.a * a)
    }

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const S = Math.min(width, height)
        const w = 0.055 * S
        const cx = width / 2, cy = height / 2
        const r = S / 2 - w / 2
        const full = 2 * Math.PI - 0.001
        const colour = blended()
        ctx.lineCap = "round"
        const arc = (from, sweep, stroke, style) => {
            ctx.lineWidth = stroke
            ctx.strokeStyle = style
            ctx.beginPath(); ctx.arc(cx, cy, r, from, from + sweep); ctx.stroke()
        }
        const glowStyle = Qt.rgba(ringColor.r, ringColor.g, ringColor.b, ringColor.a * 0.28 * glow)
        if (progress <= 0) {
            arc(-Math.PI / 2, full, w, trackColor)
            return
        }
        if (progress >= 1) {
            if (glow > 0) arc(-Math.PI / 2, full, (1.8 + glow) * w, glowStyle)
            arc(-Math.PI / 2, full, w, colour)
            return
        }
        const g = 1.35 * w / (S / 2)
        const A = 2 * Math.PI - 2 * g
        const a = -Math.PI / 2 + g / 2
        if (glow > 0) arc(a, A * progress, (1.8 + glow) * w, glowStyle)
        arc(a, A * progress, w, colour)
        arc(a + A * progress + g, A * (1 - progress), w, trackColor)
    }
}
