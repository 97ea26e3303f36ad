import QtQuick
import Marovine

// One view of the detail page's tabs. Views stacked at the same place cross-fade over half a
// second as `shown` moves from one to another; a new `fadeKey` fades the shown view in again, so
// that a list whose counts changed does not jump.
Column {
    id: fade
    property bool shown: false
    property string fadeKey: ""
    readonly property int duration: 500

    opacity: 0
    visible: opacity > 0

    function fadeTo(target, from) {
        animation.stop()
        animation.from = from
        animation.to = target
        animation.start()
    }

    NumberAnimation {
        id: animation
        target: fade
        property: "opacity"
        duration: fade.duration
    }
    Component.onCompleted: opacity = shown ? 1 : 0
    onShownChanged: fadeTo(shown ? 1 : 0, opacity)
    onFadeKeyChanged: if (shown) fadeTo(1, 0)
}
