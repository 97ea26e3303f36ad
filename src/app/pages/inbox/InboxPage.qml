import QtQuick
import Marovine

// The inbox as a page of its own (a push that could not reach the chat tab opens it).
Rectangle {
    objectName: "inboxPage"
    color: Theme.pageBackground
    InboxView { anchors.fill: parent }
    Component.onCompleted: InboxLogic.pageOpened()
}
