import QtQuick
import Marovine

// The profile preview of the route's member: the member's own invitations as Explore shows them.
// Its controller goes with the page; `backRequested` pops it.
Rectangle {
    id: page
    objectName: "activityPreviewPage"
    property var member
    signal backRequested

    color: Theme.pageBackground

    ActivityPreviewLogic {
        id: logic
        member: page.member
    }
    ActivityPreviewView {
        anchors.fill: parent
        logic: logic
        onBackRequested: page.backRequested()
    }
}
