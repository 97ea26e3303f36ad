import QtQuick
import Marovine

// The venue's follower statistics: the followers (their page), the members chatting in the venue's
// group chat (the chat itself), and the follow chip, whose toggle has the followers counted again.
Flow {
    id: stats
    property VenueProfileLogic logic
    spacing: 8

    BorderedCountStat {
        objectName: "venueFollowersChip"
        label: Tr.t("profileStatFollowers")
        count: stats.logic && stats.logic.followerCount >= 0 ? stats.logic.followerCount : null
        onTapped: if (stats.logic) stats.logic.openFollowers()
    }
    BorderedCountStat {
        objectName: "venueChattingChip"
        label: Tr.t("profileStatChatting")
        count: stats.logic ? stats.logic.chattingCount : 0
        onTapped: if (stats.logic) stats.logic.requestOpenChat()
    }
    PresenceFollowActionChip {
        objectName: "venueFollowButton"
        presenceId: stats.logic ? stats.logic.presenceId : ""
        onToggled: following => { if (stats.logic) stats.logic.followToggled(following) }
    }
}
