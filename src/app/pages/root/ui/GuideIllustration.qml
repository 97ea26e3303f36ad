import QtQuick
import Marovine

// One stage of the removal guide, looping: a tap, a hold that makes the widget wiggle, a tap on
// the remove badge.
Item {
    id: art
    // 0 tap, 1 hold, 2 remove
    property int stage: 0
    property real t: 0
    readonly property real e: 1 - Math.pow(1 - t, 3)
    readonly property point hotspot: stage === 2 ? Qt.point(21, -21) : Qt.point(6, 8)
    width: 96
    height: 80

    Rectangle {
        id: tile
        width: 46
        height: 46
        anchors.centerIn: parent
        radius: 13.8
        color: Theme.onTertiary
        border.width: 1
        border.color: Theme.outlineVariant
        rotation: art.stage === 0 ? 0 : 0.05 * Math.sin(12 * Math.PI * art.t) * 180 / Math.PI
        Icon {
            anchors.centerIn: parent
            size: 22
            codePoint: 0xe8b6
            color: Theme.onTertiaryContainer
        }
    }
    RemoveBadge {
        visible: art.stage !== 0
        size: 0.62
        x: art.width / 2 + 21 - width / 2
        y: art.height / 2 - 21 - height / 2
        scale: art.stage === 2 ? 1 + 0.12 * Math.sin(2 * Math.PI * art.t) : 1
    }
    Repeater {
        model: art.stage === 1 ? 2 : 1
        delegate: Rectangle {
            required property int index
            readonly property real f: index === 0 ? art.e : (art.e + 0.5) % 1
            readonly property real d: art.stage === 0 ? 14 + 26 * f
                                    : art.stage === 1 ? 18 + 30 * f : 16 + 12 * f
            width: d
            height: d
            radius: d / 2
            x: art.width / 2 + art.hotspot.x - d / 2
            y: art.height / 2 + art.hotspot.y - d / 2
            color: "transparent"
            border.width: 2
            border.color: Theme.primary
            opacity: (art.stage === 1 ? 0.8 : 0.9) * (1 - f)
        }
    }
    Icon {
        x: art.width / 2 + art.hotspot.x + 9 - 15
        y: art.height / 2 + art.hotspot.y + 16 - 15
        size: 30
        codePoint: 0xe913
        color: Theme.onSurface
    }
}
