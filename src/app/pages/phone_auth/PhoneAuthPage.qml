import QtQuick
import Marovine

// The phone sign-in page: its own controller for as long as it is open.
Rectangle {
    id: page
    objectName: "phoneAuthPage"
    color: Theme.pageBackground
    signal backRequested

    PhoneAuthRegistration {
        id: registration
    }
    PageAppBar {
        id: appBar
        width: parent.width
        title: Tr.t("phoneNumber")
        backButton.objectName: "phoneAuthBack"
        onBackRequested: page.backRequested()
    }
    PhoneAuthView {
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        logic: registration.logic
    }
}
