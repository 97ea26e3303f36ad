import QtQuick
import Marovine

// An activity shared into the room, following the activity: its invite card while it is ahead or
// running, a "finished" bubble once it ended, an error mark when it cannot be read, nothing for a
// missing one.
Item {
    id: card
    property alias activityId: source.activityId
    property bool received: true
    property bool tail: true
    property real maxWidth: 300
    signal longPressed

    ChatActivityCard { id: source }

    width: source.state === ChatActivityCard.Invite ? Math.min(maxWidth, 280)
         : source.state === ChatActivityCard.Finished ? finished.width
         : source.state === ChatActivityCard.Failed ? 32 : 0
    height: source.state === ChatActivityCard.Invite ? invite.height
          : source.state === ChatActivityCard.Finished ? finished.height
          : source.state === ChatActivityCard.Failed ? 32 : 0

    TapHandler { onLongPressed: card.longPressed() }

    Rectangle {
        id: invite
        objectName: "activityInvite"
        visible: source.state === ChatActivityCard.Invite
        width: parent.width
        height: 64
        radius: 20
        color: Theme.tertiaryContainer
        Rectangle {
            id: badge
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 36; height: 36; radius: 18
            color: Theme.primary
            DescribeIcon {
                anchors.centerIn: parent
                tag: source.icon
                borderless: true
                size: 36
                color: Theme.onPrimary
            }
        }
        Column {
            anchors.left: badge.right
            anchors.leftMargin: 10
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            ThemedText {
                width: parent.width
                text: source.name
                font.weight: Font.Bold
                color: Theme.onTertiaryContainer
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
            }
            ThemedText {
                width: parent.width
                visible: text !== ""
                text: source.subtitle
                textStyle: Theme.bodySmall
                color: Theme.onTertiaryContainer
                opacity: 0.85
                elide: Text.ElideRight
            }
        }
    }
    MessageBubble {
        id: finished
        visible: source.state === ChatActivityCard.Finished
        received: card.received
        tail: card.tail
        maxWidth: card.maxWidth
        richText: Tr.t("activityFinished")
        onLongPressed: card.longPressed()
    }
    Icon {
        visible: source.state === ChatActivityCard.Failed
        codePoint: 0xe000
        color: Theme.error
    }
}
