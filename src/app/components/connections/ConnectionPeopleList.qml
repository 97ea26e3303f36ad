import QtQuick
import Marovine

// A scrolling list of member rows (ConnectionPersonTile) with thin indented dividers, or its empty
// notice a quarter of the screen down. Pulling it down asks for a reload.
ListView {
    id: list
    property string emptyKey: ""
    signal reloadRequested
    signal followed

    clip: true
    boundsBehavior: Flickable.DragAndOvershootBounds
    footer: Item { width: 1; height: 24 }
    onDragEnded: if (contentY < originY - 64) list.reloadRequested()

    delegate: Column {
        width: list.width
        ConnectionPersonTile {
            width: parent.width
            person: model.person
            isFriend: model.isFriend
            isFollowing: model.isFollowing
            onFollowed: list.followed()
        }
        Rectangle {
            x: 92
            width: parent.width - 92
            height: 1
            visible: index < list.count - 1
            color: Theme.withOpacity(Theme.outlineVariant, 0.35)
        }
    }

    ThemedText {
        objectName: "connectionEmptyNotice"
        visible: list.count === 0
        y: list.height / 4
        width: list.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: list.emptyKey !== "" ? Tr.t(list.emptyKey) : ""
        textStyle: Theme.bodyMedium
        color: Theme.onSurfaceVariant
    }
}
