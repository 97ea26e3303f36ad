import QtQuick
import Marovine

// A round, square frame around one centred child. Normal: a tertiary-container disc ringed by a
// 2-px sweep of the primary and secondary colours. Plain: no fill and a faint on-surface ring.
Item {
    id: container
    property bool plain: false
    default property alias content: inside.data
    // The circle shows a picture of the child: a child whose look changes by itself (not by size
    // or theme) calls refresh().
    function refresh() { clipped.refresh() }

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
    // The child stays in place at zero opacity (it still takes taps); its picture is drawn
    // clipped to the circle.
    Item {
        anchors.fill: parent
        opacity: 0
        Item {
            id: inside
            objectName: "colorfulContainerContent"
            anchors.centerIn: parent
            width: container.side
            height: container.side
        }
    }
    CirclePicture {
        id: clipped
        objectName: "colorfulContainerClip"
        anchors.centerIn: parent
        width: container.side
        height: container.side
        source: inside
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
