import QtQuick
import Marovine

// One line of tiles, side by side. When the number of tiles changes, the old line fades out
// while the new one fades in; a change that keeps the number shows at once.
Item {
    id: line
    property var items: []
    property Component delegate: null
    property real spacing: 16
    property int duration: 300

    property var shown: []
    property var leaving: []
    implicitWidth: current.width
    implicitHeight: Math.max(current.height, old.visible ? old.height : 0)
    width: implicitWidth
    height: implicitHeight

    onItemsChanged: {
        if (items.length === shown.length) {
            shown = items
            return
        }
        leaving = shown
        old.opacity = 1
        current.opacity = 0
        shown = items
        fade.restart()
    }
    Component.onCompleted: {
        shown = items
        current.opacity = 0
        fade.restart()
    }

    Row {
        id: current
        objectName: "crossFadeCurrent"
        spacing: line.spacing
        Repeater {
            model: line.shown
            delegate: line.delegate
        }
    }
    // Over the new line while it fades, and not taking its taps.
    Row {
        id: old
        objectName: "crossFadeLeaving"
        spacing: line.spacing
        opacity: 0
        visible: opacity > 0
        enabled: false
        Repeater {
            model: old.visible ? line.leaving : []
            delegate: line.delegate
            // Nameless, so that a look-up by name finds the live tile, never its fading copy.
            onItemAdded: (index, item) => item.objectName = ""
        }
    }
    ParallelAnimation {
        id: fade
        NumberAnimation { target: current; property: "opacity"; to: 1; duration: line.duration }
        NumberAnimation { target: old; property: "opacity"; to: 0; duration: line.duration }
    }
}
