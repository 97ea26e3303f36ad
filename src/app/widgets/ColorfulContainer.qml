import QtQuick
import Marovine

// A round, square frame around one centred child. Normal: a tertiary-container disc ringed by a
// 2-px sweep of the primary and secondary colours. Plain: no fill and a faint on-surface ring.
Item {
    id: container
    property bool plain: false
    default property alias content: inside.data

    implicitWidth: Math.max(inside.childrenRect.width, 24)
    implicitHeight: implicitWidth

    readonly property real side: Math.min(width, height)

    ColorfulRingPicture {
        objectName: "colorfulContainerDisc"
        anchors.centerIn: parent
        width: container.side
        height: container.side
        fill: container.plain ? "transparent" : Theme.tertiaryContainer
    }
    // The child is centred and kept within the square: Qt Quick here has no non-rectangular clip
    // for child items, so the ring is drawn over the child's edge instead.
    Item {
        id: inside
        anchors.centerIn: parent
        width: container.side
        height: container.side
        clip: true
    }
    ColorfulRingPicture {
        objectName: "colorfulContainerRing"
        anchors.centerIn: parent
        width: container.side
        height: container.side
        ringColor: Theme.withOpacity(Theme.onSurface, 0.2)
        sweepColors: container.plain ? [] : [Theme.primary, Theme.secondaryContainer, Theme.secondary,
                                             Theme.primary, Theme.primaryContainer, Theme.primary]
    }
}
