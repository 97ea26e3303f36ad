import QtQuick
import QtQuick.Controls.Basic
import Marovine

// The member's friends, each with an invite button, or marked when taking part already.
Item {
    id: sheet
    objectName: "inviteFriendsSheet"
    property QtObject logic: null
    readonly property int status: logic ? logic.friendsStatus : InvitationInfoLogic.FriendsLoading

    implicitHeight: Math.max(160, column.implicitHeight + 16)

    Column {
        id: column
        width: parent.width
        ThemedText {
            x: 16
            height: 44
            verticalAlignment: Text.AlignVCenter
            textStyle: Theme.titleMedium
            text: Tr.t("myFriends")
        }
        Repeater {
            id: rows
            model: sheet.status === InvitationInfoLogic.FriendsReady ? sheet.logic.friends : null
            delegate: DetailListRow {
                width: column.width
                onInviteRequested: sheet.logic.inviteFriend(refId)
            }
        }
    }
    BusyIndicator {
        anchors.centerIn: parent
        visible: sheet.status === InvitationInfoLogic.FriendsLoading
        running: Decorations.mayRun && visible
    }
    Loader {
        anchors.centerIn: parent
        active: sheet.status === InvitationInfoLogic.FriendsFailed
        sourceComponent: ErrorReportCard {}
    }
    ThemedText {
        objectName: "noFriends"
        anchors.centerIn: parent
        visible: sheet.status === InvitationInfoLogic.FriendsReady && sheet.logic.friendsCount === 0
        color: Theme.onSurfaceVariant
        text: Tr.t("noFriendsCurrently")
    }
}
