import QtQuick
import Marovine

// The row under a publicly shared invitation for a visitor without an account: the quick join
// (three fifths) and the share button (two fifths). The holder decides what a quick join opens.
Row {
    id: bar
    objectName: "webGuestActionBar"
    property var activity
    signal quickJoin

    spacing: 12
    readonly property real share: width - spacing

    WebGuestJoinButton {
        objectName: "quickJoinButton"
        width: bar.share * 3 / 5
        height: 52
        quick: true
        onClicked: bar.quickJoin()
    }
    // A raised button: a lighter surface than the page's, outlined.
    Rectangle {
        objectName: "shareActivityButton"
        width: bar.share * 2 / 5
        height: 52
        radius: height / 2
        color: Theme.surfaceContainerLow
        border.color: Theme.outlineVariant
        opacity: sharePress.pressed ? 0.85 : 1
        Row {
            anchors.centerIn: parent
            spacing: 8
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                codePoint: 0xE80D
                size: 20
                color: Theme.primary
            }
            ThemedText {
                anchors.verticalCenter: parent.verticalCenter
                textStyle: Theme.titleSmall
                font.weight: Font.Medium
                maximumLineCount: 1
                elide: Text.ElideRight
                color: Theme.primary
                text: Tr.t("activityMediaShare")
            }
        }
        MouseArea {
            id: sharePress
            anchors.fill: parent
            onClicked: WebGuestInvitationActions.shareActivity(bar.activity)
        }
    }
}
