import QtQuick
import Marovine

// The e-mail sign-in page: its own controller for as long as it is open, under an app bar titled
// with the page's name.
Rectangle {
    id: page
    objectName: "emailAuthPage"
    color: Theme.pageBackground
    signal backRequested

    EmailAuthRegistration {
        id: registration
    }
    PageAppBar {
        id: appBar
        width: parent.width
        title: Tr.t("emailLogin")
        backButton.objectName: "emailAuthBack"
        onBackRequested: page.backRequested()
    }
    EmailAuthView {
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        logic: registration.logic
    }
}
