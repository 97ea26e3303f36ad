import QtQuick
import Marovine

// The e-mail verification page: its own controller for as long as it is open.
Rectangle {
    id: page
    objectName: "emailVerificationPage"
    color: Theme.pageBackground
    signal backRequested

    EmailVerificationRegistration {
        id: registration
    }
    PageAppBar {
        id: appBar
        width: parent.width
        title: Tr.t("emailVerification")
        showBack: false
    }
    EmailVerificationView {
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        logic: registration.logic
    }
}
