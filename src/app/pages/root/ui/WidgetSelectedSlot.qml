import QtQuick
import Marovine

// The selected dock widget: a rounded square that a long press puts into edit mode, where it
// wiggles and carries the remove badge.
Item {
    id: slot
    property int codePoint: 0
    // The widget's catalogue card (RootLogic.SearchCard, StaysCard or FleaCard).
    property int card: -1
    readonly property alias badge: badge
    width: 54
    height: 54

    Rectangle {
        id: square
        anchors.fill: parent
        radius: 16.2
        color: Theme.onTertiary
        rotation: 0
        Icon {
            anchors.centerIn: parent
            codePoint: slot.codePoint
            color: Theme.onTertiaryContainer
        }
        // ±0.028 rad, 120 ms each way, for as long as edit mode lasts.
        SequentialAnimation on rotation {
            running: RootLogic.dockEditMode && Decorations.mayRun && slot.visible
            loops: Animation.Infinite
            NumberAnimation { from: -1.604; to: 1.604; duration: 120 }
            NumberAnimation { from: 1.604; to: -1.604; duration: 120 }
            onRunningChanged: if (!running) square.rotation = 0
        }
    }
    TapHandler {
        onLongPressed: RootLogic.dockEditMode = true
    }
    RemoveBadge {
        id: badge
        objectName: "removeBadge"
        visible: RootLogic.dockEditMode
        x: slot.width - width + 6
        y: -6
        onTapped: RootLogic.confirmRemoveWidget(slot.card)
    }
}
