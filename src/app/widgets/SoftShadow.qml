import QtQuick
import Marovine

// A blurred picture of its children (drawn only here), spread by about `sigma` logical pixels:
// the soft shadow of a raised card or of a text. Lay it out where the shadowed thing is and give
// it children of the same shape in the shadow's colour. The blur draws them at 1 / (2 sigma) of
// their size, with room around them, and stretches that back with bilinear filtering (no shader:
// the software renderer runs none).
Item {
    id: shadow
    default property alias content: holder.data
    property real sigma: 4
    readonly property real spread: Math.ceil(3 * sigma)

    Item {
        id: padded
        x: -shadow.spread
        y: -shadow.spread
        width: shadow.width + 2 * shadow.spread
        height: shadow.height + 2 * shadow.spread
        Item {
            id: holder
            x: shadow.spread
            y: shadow.spread
            width: shadow.width
            height: shadow.height
        }
    }
    ShaderEffectSource {
        x: padded.x
        y: padded.y
        width: padded.width
        height: padded.height
        sourceItem: padded
        hideSource: true
        smooth: true
        textureSize: Qt.size(Math.max(1, Math.round(width / Math.max(1, 2 * shadow.sigma))),
                             Math.max(1, Math.round(height / Math.max(1, 2 * shadow.sigma))))
    }
}
