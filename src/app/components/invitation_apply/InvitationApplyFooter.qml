import QtQuick
import Marovine

// The join button under an expanded invitation card of a profile or a venue page, and beside it
// the button that shares the invitation's link.
Item {
    id: footer
    objectName: "invitationApplyFooter"
    property var activity
    readonly property InvitationApplyFooterLogic logic: logic

    implicitHeight: logic.shown ? 16 + 52 : 0
    visible: logic.shown

    InvitationApplyFooterLogic {
        id: logic
        activity: footer.activity
    }
    WebGuestJoinButton {
        objectName: logic.takingPart ? "joinedButton" : logic.quickJoin ? "quickJoinButton" : "applyToJoinButton"
        y: 16
        width: parent.width - share.width - 10
        height: 52
        quick: logic.quickJoin && !logic.takingPart
        label: logic.takingPart ? Tr.t("joined") : quick ? Tr.t("quickJoinGuest") : Tr.t("applyToJoin")
        onClicked: logic.join()
    }
    Rectangle {
        id: share
        objectName: "applyFooterShare"
        anchors.right: parent.right
        y: 16
        width: 52
        height: 52
        radius: 26
        color: Theme.surfaceContainerLow
        border.color: Theme.outlineVariant
        opacity: sharePress.pressed ? 0.85 : 1
        Accessible.name: Tr.t("activityMediaShare")
        Icon {
            anchors.centerIn: parent
            codePoint: 0xE80D
            size: 20
            color: Theme.primary
        }
        MouseArea {
            id: sharePress
            anchors.fill: parent
            onClicked: logic.share()
        }
    }
}
