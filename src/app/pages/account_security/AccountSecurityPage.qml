import QtQuick
import Marovine

// The account-and-security page: its own controller for as long as it is open, under an app bar
// titled with the page's name.
Rectangle {
    id: page
    objectName: "accountSecurityPage"
    color: Theme.pageBackground
    signal backRequested

    AccountSecurityRegistration {
        id: registration
    }
    PageAppBar {
        id: appBar
        width: parent.width
        title: Tr.t("accountAndSecurity")
        backButton.objectName: "accountSecurityBack"
        onBackRequested: page.backRequested()
    }
    AccountSecurityView {
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        logic: registration.logic
    }
}
