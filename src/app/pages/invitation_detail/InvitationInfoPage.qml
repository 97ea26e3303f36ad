import QtQuick
import Marovine

// The invitation detail page of the route's activity. Each page makes its own controller, fixed
// to the activity it was opened with; `backRequested` pops it.
Rectangle {
    id: page
    objectName: "invitationInfoPage"
    property var activity
    signal backRequested

    color: Theme.surface

    InvitationInfoLogic {
        id: logic
        activity: page.activity
    }
    InvitationInfoView {
        anchors.fill: parent
        logic: logic
        onBackRequested: page.backRequested()
    }
}
