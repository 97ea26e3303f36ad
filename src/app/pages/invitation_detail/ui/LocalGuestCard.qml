import QtQuick
import Marovine

// A visitor's own guest answer on this page: the photo, the name and that they joined as a guest.
Rectangle {
    id: card
    property string name
    property string photoUrl
    property bool framed: true

    implicitHeight: 66
    radius: 12
    color: framed ? Theme.surfaceContainerHigh : "transparent"

    RoundPhoto {
        x: card.framed ? 12 : 0
        anchors.verticalCenter: parent.verticalCenter
        url: card.photoUrl
    }
    Column {
        x: (card.framed ? 12 : 0) + 42 + 12
        width: parent.width - x - 44
        anchors.verticalCenter: parent.verticalCenter
        ThemedText {
            objectName: "localGuestName"
            width: parent.width
            textStyle: Theme.titleSmall
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            text: card.name.trim()
        }
        ThemedText {
            width: parent.width
            textStyle: Theme.bodySmall
            color: Theme.onSurfaceVariant
            text: Tr.t("webGuestJoinNotificationTemplate")
        }
    }
    Icon {
        visible: card.framed
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        codePoint: 0xE5CA
        color: Theme.primary
    }
}
