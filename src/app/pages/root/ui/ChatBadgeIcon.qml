import QtQuick
import Marovine

// The chat symbol with the unread dot at its upper right while any chat, activity chat or inbox
// item waits.
Item {
    id: icon
    property color color: Theme.onSurface
    width: 38
    height: 32
    Icon {
        anchors.centerIn: parent
        codePoint: 0xe625
        color: icon.color
    }
    Rectangle {
        objectName: "chatUnreadDot"
        visible: RootLogic.hasUnreadChats || RootLogic.hasUnreadActivityChats
                 || RootLogic.hasPendingInbox
        x: 28
        y: icon.height - 24 - height / 2
        width: 8
        height: 8
        radius: 4
        color: Theme.error
    }
}
