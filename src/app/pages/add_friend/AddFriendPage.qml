import QtQuick
import Marovine

// The add-friend page: it registers the screen's controller while it is open and shows
// AddFriendView under a bar with only the way back. `backRequested` is its way back.
Rectangle {
    id: page
    objectName: "addFriendPage"
    color: Theme.pageBackground
    signal backRequested

    AddFriendRegistration { id: registration }
    PageAppBar {
        id: appBar
        width: parent.width
        onBackRequested: page.backRequested()
    }
    AddFriendView {
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        logic: registration.logic
    }
}
