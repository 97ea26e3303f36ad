import QtQuick
import Marovine

// A state of the tab (the permission prompt, the loading clock, the empty text) centred in the
// body, which a pull down refreshes as the feed's pager does: it can always be dragged, and a
// drag let go past `threshold` asks for `refresh`. A ring shows in the gap while pulling.
Flickable {
    id: area
    property real threshold: 80
    default property alias content: holder.data
    signal refresh()

    flickableDirection: Flickable.VerticalFlick
    boundsBehavior: Flickable.DragOverBounds
    contentWidth: width
    contentHeight: height
    clip: true
    onDragEnded: if (contentY < -threshold) refresh()

    Item {
        id: holder
        width: area.width
        height: area.height
    }
    Rectangle {
        objectName: area.objectName + "Ring"
        anchors.horizontalCenter: parent.horizontalCenter
        y: -area.threshold / 2 - height / 2
        width: 28
        height: 28
        radius: 14
        color: "transparent"
        border.width: 2.5
        border.color: Theme.primary
        opacity: Math.min(Math.max(-area.contentY / area.threshold, 0), 1)
        visible: opacity > 0
    }
}
