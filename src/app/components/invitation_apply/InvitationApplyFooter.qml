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
    Rectangle {
        objectName: logic.quickJoin ? "quickJoinButton" : "applyToJoinButton"
        y: 16
        width: parent.width
        height: 52
        radius: 26
        color: logic.quickJoin ? Theme.primary : Theme.tertiaryContainer
        Row {
            anchors.centerIn: parent
            spacing: 8
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                codePoint: logic.quickJoin ? 0xEA77 : 0xE7FE
                size: 20
                color: label.color
            }
            ThemedText {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                textStyle: Theme.titleSmall
                font.weight: Font.Medium
                elide: Text.ElideRight
                color: logic.quickJoin ? Theme.onPrimary : Theme.onTertiaryContainer
                text: logic.quickJoin ? Tr.t("quickJoinGuest") : Tr.t("applyToJoin")
            }
        }
        TapHandler { onTapped: logic.join() }
    }
}
