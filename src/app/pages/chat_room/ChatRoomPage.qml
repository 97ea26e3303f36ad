import QtQuick
import Marovine

// The page of one chat room: it makes the room's own controller (ChatRoomRegistration) from the
// route's room and shows ChatRoomView over it. `backRequested` is its way back.
Rectangle {
    id: page
    objectName: "chatRoomPage"
    color: Theme.pageBackground
    signal backRequested
    // From the route: `room` (a Room record) and `targetMessageId`, the message to show first.
    property var arguments: ({})

    ChatRoomRegistration {
        id: registration
        room: page.arguments.room
        targetMessageId: page.arguments.targetMessageId
    }

    ChatRoomView {
        anchors.fill: parent
        logic: registration.logic
        onBackRequested: page.backRequested()
    }
}
