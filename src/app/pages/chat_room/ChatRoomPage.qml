import QtQuick
import Marovine

// The page of one chat room: it makes the room's own controller (ChatRoomRegistration) from the
// route's room and shows ChatRoomView over it. `backRequested` is its way back.
Rectangle {
    id: page
    objectName: "chatRoomPage"
    color: Theme.pageBackground
    signal backRequested
    // From the route: the room (a Room record) and the message to show first, if any.
    property var room
    property var targetMessageId

    ChatRoomRegistration {
        id: registration
        room: page.room
        targetMessageId: page.targetMessageId
    }

    ChatRoomView {
        anchors.fill: parent
        logic: registration.logic
        onBackRequested: page.backRequested()
    }
}
