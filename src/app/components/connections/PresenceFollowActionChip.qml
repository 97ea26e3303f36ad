import QtQuick
import Marovine

// Follow or unfollow a venue, beside its follower counters. It follows the member's followed-venue
// list, so a follow made on another screen shows here too; while the toggle runs it shows a
// progress circle and takes no taps. The chip keeps one width in both states.
HeroStackedAction {
    id: chip
    property string presenceId: ""
    // After a toggle, with the state it left (the counters correct themselves with it).
    signal toggled(bool following)

    readonly property bool following: state.following
    label: following ? Tr.t("storeAlreadyFollowing") : Tr.t("followUserAction")
    alternateLabels: [Tr.t("followUserAction"), Tr.t("storeAlreadyFollowing")]
    settled: following
    backgroundColor: following ? "transparent" : Theme.primary
    labelColor: following ? "transparent" : Theme.onPrimary
    elevation: following ? 0 : 2
    tapAction: state.busy ? null : function() { state.toggle() }

    PresenceFollowActionChipState {
        id: state
        presenceId: chip.presenceId
        onToggled: following => chip.toggled(following)
    }
    Item {
        width: glyph.height
        height: glyph.height
        HeroCountText {
            id: glyph
            visible: !state.busy
            anchors.centerIn: parent
            withShadow: chip.following
            font.family: Theme.iconFamily
            color: chip.following ? Theme.onSurface : Theme.onPrimary
            // check mark or plus
            text: String.fromCodePoint(chip.following ? 0xe5ca : 0xe145)
        }
        ProgressRing {
            objectName: "presenceFollowBusy"
            anchors.fill: parent
            visible: state.busy
            strokeWidth: 2
            color: chip.following ? Theme.onSurface : Theme.onPrimary
        }
    }
}
