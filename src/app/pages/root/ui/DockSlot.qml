import QtQuick
import Marovine

// One place in the dock. It grows in and fades in when it appears, and shrinks to nothing when
// it goes, so the other slots keep their places and animations.
Item {
    id: slot
    property bool shown: true
    property real fullWidth: 0
    property int tab: -1
    property string label
    readonly property bool selected: tab >= 0 && tab === RootLogic.tabIndex
    default property alias content: holder.data
    signal tapped

    property real appearance: shown ? 1 : 0
    Behavior on appearance { NumberAnimation { duration: 420; easing.type: Easing.InOutCubic } }

    width: appearance * fullWidth
    height: parent ? parent.height : 0
    visible: appearance > 0
    clip: true
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.selected: selected

    Item {
        id: holder
        width: slot.fullWidth
        height: slot.height
        opacity: Math.max(0, Math.min(1, slot.appearance))
    }
    TapHandler {
        gesturePolicy: TapHandler.ReleaseWithinBounds
        onTapped: {
            if (slot.tab >= 0) RootLogic.selectTab(slot.tab)
            slot.tapped()
        }
    }
}
