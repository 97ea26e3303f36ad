import QtQuick
import Marovine

// A member's profile page: it registers the page's controller for the route's member and
// arguments and shows UserInfoView over it. `backRequested` is its way back.
Rectangle {
    id: page
    objectName: "userInfoPage"
    color: Theme.pageBackground
    property string uid: ""
    property var invitationId: null
    property var fromWeb: null
    property var fromScanner: null
    signal backRequested

    UserInfoRegistration {
        id: registration
        uid: page.uid
        invitationId: page.invitationId
        fromWeb: page.fromWeb
        fromScanner: page.fromScanner
    }
    UserInfoView {
        anchors.fill: parent
        logic: registration.logic
        onBackRequested: page.backRequested()
    }
}
