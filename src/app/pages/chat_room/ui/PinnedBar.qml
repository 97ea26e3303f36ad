import QtQuick
import Marovine

// The pinned messages under the top bar: one bar per pin (the shown one bright), the label and
// the shown pin's text. A tap moves to the next pin and jumps to it; a long press offers unpin.
Rectangle {
    id: bar
    objectName: "pinnedBar"
    property ChatRoomLogic logic: null
    readonly property int count: logic ? logic.pins.pinCount : 0

    height: count > 0 ? 56 : 0
    visible: count > 0
    color: Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.92)

    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.outlineVariant }

    Column {
        id: segments
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Repeater {
            model: Math.max(1, Math.min(3, bar.count))
            Rectangle {
                required property int index
                width: 3
                height: (28 - 2 * (Math.max(1, Math.min(3, bar.count)) - 1)) / Math.max(1, Math.min(3, bar.count))
                radius: 2
                color: Theme.primary
                opacity: bar.logic && index === bar.logic.pins.pinnedBannerIndex ? 1 : 0.28
            }
        }
    }
    Icon {
        id: pinIcon
        anchors.left: segments.right
        anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        codePoint: 0xf10d
        size: 16
        color: Theme.primary
    }
    Column {
        anchors.left: pinIcon.right
        anchors.leftMargin: 8
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        ThemedText {
            objectName: "pinnedLabel"
            width: parent.width
            text: bar.logic ? bar.logic.pins.pinnedLabel : ""
            textStyle: Theme.labelLarge
            font.weight: Font.DemiBold
            color: Theme.primary
        }
        ThemedText {
            objectName: "pinnedPreview"
            width: parent.width
            text: bar.logic ? bar.logic.pins.pinnedPreview : ""
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
    TapHandler {
        onTapped: bar.logic.pins.cyclePinnedBanner()
        onLongPressed: bar.logic.pins.openUnpinSheet()
    }
}
