import QtQuick
import Marovine

// The chat tab's page: it makes the tab's controller (or takes the registered one) and shows
// ChatView over it.
Rectangle {
    id: page
    objectName: "chatPage"
    color: Theme.pageBackground

    ChatRegistration { id: registration }

    ChatView {
        anchors.fill: parent
        logic: registration.logic
    }
}
