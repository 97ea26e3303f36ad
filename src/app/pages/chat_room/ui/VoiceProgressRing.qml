import QtQuick
import Marovine

// A ring filled clockwise from the top to `progress`, over an optional track.
Canvas {
    id: ring
    property real progress: 0
    property real stroke: 2
    property color color: Theme.onSurface
    property color trackColor: "transparent"
    onProgressChanged: requestPaint()
    onColorChanged: requestPaint()
    onTrackColorChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const r = Math.min(width, height) / 2 - stroke / 2
        const cx = width / 2, cy = height / 2
        ctx.lineWidth = stroke
        ctx.lineCap = "round"
        if (trackColor.a > 0) {
            ctx.strokeStyle = trackColor
            ctx.beginPath(); ctx.arc(cx, cy, r, 0, 2 * Math.PI); ctx.stroke()
        }
        const p = Math.max(0, Math.min(1, progress))
        if (p > 0) {
            ctx.strokeStyle = color
            ctx.beginPath(); ctx.arc(cx, cy, r, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * p); ctx.stroke()
        }
    }
}
