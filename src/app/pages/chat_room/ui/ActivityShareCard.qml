import QtQuick
import Marovine

// An activity shared into the room, following the activity: its invite card while it is ahead or
// running, a "finished" bubble once it ended, an error mark when it cannot be read, nothing for a
// missing one. A tap opens the host's profile on the activity.
Item {
    id: card
    property alias activityId: source.activityId
    property bool received: true
    property bool tail: true
    property real maxWidth: 300
    signal tapped(string activityId, string hostUid)
    signal longPressed

    ChatActivityCard { id: source }

    width: source.state === ChatActivityCard.Invite ? invite.width
         : source.state === ChatActivityCard.Finished ? finished.width
         : source.state === ChatActivityCard.Failed ? 32 : 0
    height: source.state === ChatActivityCard.Invite ? invite.height
          : source.state === ChatActivityCard.Finished ? finished.height
          : source.state === ChatActivityCard.Failed ? 32 : 0

    ShareClipCard {
        id: invite
        objectName: "activityInvite"
        visible: source.state === ChatActivityCard.Invite
        maxWidth: Math.min(card.maxWidth, 280)
        title: source.name
        subtitle: source.subtitle
        onTapped: card.tapped(source.activityId, source.hostUid)
        onLongPressed: card.longPressed()
        Rectangle {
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
        TapHandler { onLongPressed: card.longPressed() }
    }
}
