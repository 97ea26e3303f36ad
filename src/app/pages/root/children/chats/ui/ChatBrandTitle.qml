import QtQuick
import Marovine

// The product's wordmark at the height of a large title, in the on-surface colour, over a soft
// shadow a little below and to the right of it.
Item {
    id: brand
    readonly property real markHeight: Theme.titleLarge.pixelSize > 0 ? Theme.titleLarge.pixelSize : 22
    height: markHeight
    width: markHeight * 4.5
    Accessible.role: Accessible.StaticText
    Accessible.name: "Marovine"

    TintedSvg {
        x: 0.35
        y: 0.8
        width: brand.width
        height: brand.height
        source: "qrc:/marovine/mrvn_logo_primary.svg"
        color: Theme.withOpacity(Qt.darker(Theme.onSurface, 1.4), 0.38)
        fit: TintedSvg.Contain
        Accessible.ignored: true
    }
    TintedSvg {
        objectName: "chatWordmark"
        width: brand.width
        height: brand.height
        source: "qrc:/marovine/mrvn_logo_primary.svg"
        color: Theme.onSurface
        fit: TintedSvg.Contain
        Accessible.ignored: true
    }
}
