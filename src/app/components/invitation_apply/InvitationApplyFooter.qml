import QtQuick
import Marovine

// The join button under an expanded invitation card of a profile or a venue page.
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
        objectName: logic.quickJoin ? "quickJoinButton" : "applyToJoinButton"
        y: 16
        width: parent.width
        height: 52
        quick: logic.quickJoin
        onClicked: logic.join()
    }
}
