import QtQuick
import Marovine

// The highlight of a newly created invitation: while its card is the target it swells to 1.03
// and back twice (360 ms a pulse, 70 ms apart) on a primary-coloured glow, then reports that it
// has played. A card that is not the target shows as it is.
Item {
    id: wrapper
    property bool target: false
    default property alias content: holder.data
    readonly property real pulse: (holder.scale - 1) / 0.03
    signal consumed()

    implicitHeight: holder.childrenRect.height
    height: implicitHeight

    // The glow: a soft shadow in the primary colour round the card, as wide as the pulse. Rings of
    // growing size and falling strength stand in for a blur, which every renderer can draw.
    Item {
        id: glow
        objectName: "breathGlow"
        x: 16
        width: parent.width - 32
        height: parent.height
        visible: wrapper.target && wrapper.pulse > 0
        scale: holder.scale
        readonly property int rings: 8
        readonly property real spread: 1.6 * wrapper.pulse
        readonly property real blur: 16 * wrapper.pulse
        Repeater {
            model: glow.rings
            Rectangle {
                required property int index
                readonly property real grow: glow.spread + glow.blur * (index + 1) / glow.rings
                x: -grow
                y: -grow
                width: glow.width + 2 * grow
                height: glow.height + 2 * grow
                radius: 16 + grow
                color: Theme.primary
                // Stacked, the rings give 0.12 × pulse next to the card, half of that half a blur
                // further out, and nothing past the blur.
                opacity: 0.12 * wrapper.pulse / glow.rings
            }
        }
    }
    Item {
        id: holder
        width: parent.width
        height: childrenRect.height
        transformOrigin: Item.Center
    }
    SequentialAnimation {
        id: breath
        objectName: "breathPulse"
        loops: 2
        NumberAnimation { target: holder; property: "scale"; from: 1; to: 1.03; duration: 180; easing.type: Easing.OutCubic }
        NumberAnimation { target: holder; property: "scale"; to: 1; duration: 180; easing.type: Easing.InCubic }
        PauseAnimation { duration: 70 }
        onFinished: if (wrapper.target) wrapper.consumed()
    }
    onTargetChanged: {
        if (target && !breath.running) {
            breath.start()
        } else if (!target && breath.running) {
            // Another card is the new one now (or this item shows another invitation).
            breath.stop()
            holder.scale = 1
        }
    }
    Component.onCompleted: if (target) breath.start()
}
