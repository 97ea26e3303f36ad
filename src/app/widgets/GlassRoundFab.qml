import QtQuick
import Marovine

// The 84-px round floating button: over a blurred picture of what lies behind it, a faint halo
// and, 12 px inside it, a surface disc with the symbol and an ink ripple on press. Hidden, it
// slides down by twice its height and takes no taps from the moment it hides.
//
// The blur needs to know what lies behind: `backdrop` is the item drawn under the button, opaque
// (the page's content on its background) and never an item that holds the button. Without one
// the halo lies on the unblurred page.
Item {
    id: fab
    property int codePoint: 0
    property bool shown: true
    property string accessibleName: ""
    property Item backdrop: null
    signal clicked

    // The blur: the scene behind is drawn at 1/blurScale of its size (each pixel the coverage of
    // what falls in it: a box of width f) and stretched back with bilinear filtering (a tent of
    // half-width f). Together a bell of sigma f / 2: 6 gives the specified sigma of 3, with no
    // shader (the software renderer runs none).
    readonly property real blurScale: 6
    // Material's opacity of the pressed state layer.
    readonly property real rippleOpacity: 0.12

    width: 84
    height: 84
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName

    transform: Translate {
        id: slide
        y: fab.shown ? 0 : 2 * fab.height
        Behavior on y { NumberAnimation { duration: 250 } }
    }

    // Seen only through the disc below.
    ShaderEffectSource {
        id: blurred
        visible: false
        width: fab.width
        height: fab.height
        sourceItem: fab.backdrop
        smooth: true
        sourceRect: {
            // mapToItem sees the slide and the place, but the binding learns of their changes
            // only through the properties it reads.
            void [slide.y, fab.x, fab.y, fab.width, fab.height, fab.parent];
            return fab.backdrop ? fab.mapToItem(fab.backdrop, 0, 0, fab.width, fab.height)
                                : Qt.rect(0, 0, 0, 0);
        }
        // In logical pixels, as the sigma is, whatever the screen's pixel ratio.
        textureSize: Qt.size(Math.max(1, Math.round(width / fab.blurScale)),
                             Math.max(1, Math.round(height / fab.blurScale)))
    }
    TextureDisc {
        objectName: "glassRoundFabBlur"
        anchors.fill: parent
        source: blurred
        visible: fab.backdrop !== null
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        antialiasing: true
        color: Theme.withOpacity(Theme.inverseSurface, 0.2)
    }
    Rectangle {
        id: disc
        objectName: "glassRoundFabDisc"
        anchors.fill: parent
        anchors.margins: 12
        radius: width / 2
        antialiasing: true
        color: Theme.surface
        Behavior on color { ColorAnimation { duration: 200 } }

        // The ripple starts where the finger went down and, while it grows, moves its centre to
        // the disc's: |centre| + radius never exceeds the disc's radius, so it needs no clip.
        Rectangle {
            id: ripple
            objectName: "glassRoundFabRipple"
            property point origin: Qt.point(0, 0)
            property real progress: 0
            readonly property real discRadius: disc.width / 2
            readonly property real r: discRadius * progress
            x: discRadius + origin.x * (1 - progress) - r
            y: discRadius + origin.y * (1 - progress) - r
            width: 2 * r
            height: 2 * r
            radius: r
            antialiasing: true
            color: Theme.withOpacity(Theme.onSurface, fab.rippleOpacity)
            opacity: 0
        }
        Icon {
            anchors.centerIn: parent
            codePoint: fab.codePoint
            size: 24
            color: Theme.onSurface
        }
    }

    // Material's ink: it grows slowly while held and finishes quickly and fades once released.
    ParallelAnimation {
        id: spread
        NumberAnimation { target: ripple; property: "progress"; from: 0; to: 1; duration: 1000 }
        NumberAnimation { target: ripple; property: "opacity"; from: 0; to: 1; duration: 75 }
    }
    ParallelAnimation {
        id: settle
        NumberAnimation { target: ripple; property: "progress"; to: 1; duration: 225 }
        NumberAnimation { target: ripple; property: "opacity"; to: 0; duration: 375 }
    }
    NumberAnimation { id: cancel; target: ripple; property: "opacity"; to: 0; duration: 75 }

    MouseArea {
        id: press
        anchors.fill: parent
        enabled: fab.shown
        onPressed: mouse => {
            settle.stop();
            cancel.stop();
            // From the disc's centre, held inside the disc.
            const dx = mouse.x - fab.width / 2;
            const dy = mouse.y - fab.height / 2;
            const length = Math.hypot(dx, dy);
            const scale = length > ripple.discRadius ? ripple.discRadius / length : 1;
            ripple.origin = Qt.point(dx * scale, dy * scale);
            spread.restart();
        }
        onReleased: {
            spread.stop();
            settle.restart();
        }
        onCanceled: {
            spread.stop();
            cancel.restart();
        }
        onClicked: fab.clicked()
    }
}
