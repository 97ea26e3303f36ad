import QtQuick
import Marovine

// The venue's follower statistics: the followers (their page), the members chatting in the venue's
// group chat (the chat itself), and the follow chip.
Flow {
    id: stats
    property VenueProfileLogic logic
    spacing: 8

    VenueStatChip {
        objectName: "venueFollowersChip"
        countName: "venueFollowerCount"
        count: stats.logic && stats.logic.followerCount >= 0 ? String(stats.logic.followerCount) : "—"
        label: Tr.t("profileStatFollowers")
        onTapped: if (stats.logic) stats.logic.openFollowers()
    }
    VenueStatChip {
        objectName: "venueChattingChip"
        countName: "venueChattingCount"
        count: stats.logic ? String(stats.logic.chattingCount) : "0"
        label: Tr.t("profileStatChatting")
        onTapped: if (stats.logic) stats.logic.requestOpenChat()
    }
    Rectangle {
        id: followButton
        objectName: "venueFollowButton"
        readonly property bool on: stats.logic ? stats.logic.following : false
        width: followLabel.implicitWidth + 32
        height: 34
        radius: 17
        color: on ? Theme.surfaceContainerHigh : Theme.primary
        border.width: on ? 1 : 0
        border.color: Theme.outlineVariant
        opacity: stats.logic && stats.logic.busy ? 0.6 : 1
        ThemedText {
            id: followLabel
            anchors.centerIn: parent
            text: followButton.on ? Tr.t("storeAlreadyFollowing") : Tr.t("followUserAction")
            textStyle: Theme.labelLarge
            color: followButton.on ? Theme.onSurface : Theme.onPrimary
        }
        TapHandler {
            onTapped: if (stats.logic) stats.logic.requestToggleFollow()
        }
    }
}
