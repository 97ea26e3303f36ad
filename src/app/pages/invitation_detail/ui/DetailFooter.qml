import QtQuick
import Marovine

// What the viewer can do, by the controller's choice: the host's or a participant's room, cancel
// or leave and invite; "finished"; or the way to join.
Column {
    id: footer
    objectName: "detailFooter"
    property InvitationInfoLogic logic: null
    readonly property int kind: logic ? logic.footer : -1
    spacing: 12
    topPadding: 8
    bottomPadding: 16

    Rectangle {
        width: parent.width
        height: 1
        color: Theme.outlineVariant
    }
    ActionButton {
        objectName: "footerBackToChat"
        width: parent.width
        visible: footer.kind === InvitationInfoLogic.Taking && footer.logic.roomId !== ""
        text: Tr.t("backToChat")
        onClicked: footer.logic.openRoom()
    }
    ActionButton {
        objectName: "footerMute"
        width: parent.width
        visible: footer.kind === InvitationInfoLogic.Taking && footer.logic.roomId !== ""
        fill: Theme.secondaryContainer
        foreground: Theme.onSecondaryContainer
        text: footer.logic ? footer.logic.muteText : ""
        onClicked: footer.logic.toggleMute()
    }
    ActionButton {
        objectName: "footerLeave"
        width: parent.width
        visible: footer.kind === InvitationInfoLogic.Taking
        fill: Theme.error
        foreground: Theme.onError
        mark: footer.logic ? footer.logic.leaveMark : InvitationInfoLogic.Idle
        text: footer.logic ? footer.logic.leaveText : ""
        onClicked: footer.logic.cancelOrLeave()
    }
    ActionButton {
        objectName: "footerInvite"
        width: parent.width
        visible: footer.kind === InvitationInfoLogic.Taking
        text: footer.logic ? footer.logic.inviteText : ""
        onClicked: footer.logic.openInviteFriends()
    }
    // Accepted while the page was open: the room is one tap away.
    ActionButton {
        objectName: "footerJoined"
        width: parent.width
        visible: footer.kind === InvitationInfoLogic.Joined
        enabled: footer.logic !== null && footer.logic.roomId !== ""
        fill: Theme.tertiary
        foreground: Theme.onTertiary
        text: Tr.t("joinedYoureIn")
        onClicked: footer.logic.openRoom()
    }
    ActionButton {
        objectName: "footerRequested"
        width: parent.width
        visible: footer.kind === InvitationInfoLogic.Requested
        enabled: false
        fill: Theme.withOpacity(Theme.onSurface, 0.12)
        foreground: Theme.withOpacity(Theme.onSurface, 0.6)
        text: Tr.t("joinRequested")
    }
    ThemedText {
        objectName: "footerCancelled"
        width: parent.width
        visible: footer.kind === InvitationInfoLogic.Cancelled
        horizontalAlignment: Text.AlignHCenter
        textStyle: Theme.bodyLarge
        color: Theme.error
        text: Tr.t("activityCancelledLabel")
    }
    ThemedText {
        objectName: "footerFinished"
        width: parent.width
        visible: footer.kind === InvitationInfoLogic.Finished
        horizontalAlignment: Text.AlignHCenter
        textStyle: Theme.bodyLarge
        color: Theme.onSurfaceVariant
        text: Tr.t("finished")
    }
    WebGuestJoinButton {
        objectName: "footerApply"
        x: 16
        width: parent.width - 32
        height: 52
        visible: footer.kind === InvitationInfoLogic.MemberApply
        quick: false
        onClicked: footer.logic.applyToJoin()
    }
    // A visitor without an account joins as a guest; the quick join opens the guest form.
    WebGuestInvitationActionBar {
        objectName: "footerGuestBar"
        x: 16
        width: parent.width - 32
        visible: footer.kind === InvitationInfoLogic.GuestApply
        activity: footer.logic ? footer.logic.activity : undefined
        onQuickJoin: footer.logic.applyToJoin()
    }
    LocalGuestCard {
        objectName: "footerGuestJoined"
        x: 16
        width: parent.width - 32
        visible: footer.kind === InvitationInfoLogic.GuestJoined
        name: footer.logic ? footer.logic.localGuestName : ""
        photoUrl: footer.logic ? footer.logic.localGuestPhotoUrl : ""
    }
}
