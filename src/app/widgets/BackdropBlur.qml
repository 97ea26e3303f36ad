import QtQuick
import Marovine

// What `backdrop` draws under this item, blurred, clipped to corners of `radius` (the inscribed
// circle below 0). The blur: the backdrop is drawn at 1 / (2 sigma) of its size (each pixel the
// coverage of what falls in it) and stretched back with bilinear filtering, together a bell of
// about `sigma` logical pixels, with no shader (the software renderer runs none). `backdrop` is
// drawn under this item and never holds it.
Item {
    id: blur
    property Item backdrop: null
    property real sigma: 5
    property real radius: 0
    // Set over a list whose rows come and go (the chat's messages). Qt 6.4's software renderer,
    // taking a live layer of such a list, can draw a picture of a row after it was freed (a crash
    // seen behind the room's top bar); there the blur draws nothing and the caller's tinted
    // surface stands alone. Other renderers blur as ever.
    property bool overList: false
    readonly property bool drawn: !(overList && GraphicsInfo.api === GraphicsInfo.Software)
    readonly property real scale: Math.max(1, 2 * sigma)

    ShaderEffectSource {
        id: picture
        // Shown directly as a rectangle; through the disc for rounded corners.
        visible: blur.radius === 0 && blur.drawn
        anchors.fill: parent
        sourceItem: blur.drawn ? blur.backdrop : null
        smooth: true
        sourceRect: {
            // mapToItem sees the place, but the binding learns of changes only through the
            // properties it reads: this item's and its parent's geometry (a parent anchored in a
            // layout that settles later moves it).
            void [blur.x, blur.y, blur.width, blur.height, blur.parent,
                  blur.parent ? blur.parent.x : 0, blur.parent ? blur.parent.y : 0,
                  blur.backdrop ? blur.backdrop.width : 0, blur.backdrop ? blur.backdrop.height : 0];
            return blur.backdrop ? blur.mapToItem(blur.backdrop, 0, 0, blur.width, blur.height)
                                 : Qt.rect(0, 0, 0, 0);
        }
        // In logical pixels, as the sigma is, whatever the screen's pixel ratio.
        textureSize: Qt.size(Math.max(1, Math.round(width / blur.scale)),
                             Math.max(1, Math.round(height / blur.scale)))
    }
    TextureDisc {
        anchors.fill: parent
        visible: blur.radius !== 0 && blur.drawn
        radius: blur.radius
        source: picture
    }
}
