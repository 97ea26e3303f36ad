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

    Rectangle {
        x: 16
        width: parent.width - 32
        height: parent.height
        radius: 16
        visible: wrapper.target && wrapper.pulse > 0
        color: "transparent"
        border.width: 1.6 * wrapper.pulse
        border.color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12 * wrapper.pulse)
        scale: holder.scale
    }
    Item {
        id: holder
        width: parent.width
        height: childrenRect.height
        transformOrigin: Item.Center
    }
    SequentialAnimation {
        id: breath
        loops: 2
        NumberAnimation { target: holder; property: "scale"; from: 1; to: 1.03; duration: 180; easing.type: Easing.OutCubic }
        NumberAnimation { target: holder; property: "scale"; to: 1; duration: 180; easing.type: Easing.InCubic }
        PauseAnimation { duration: 70 }
        onFinished: if (wrapper.target) wrapper.consumed()
    }
    onTargetChanged: if (target && !breath.running) breath.start()
    Component.onCompleted: if (target) breath.start()
}
