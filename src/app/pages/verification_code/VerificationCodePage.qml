import QtQuick
import Marovine

// The verification-code page: its own controller, given the route's arguments.
Rectangle {
    id: page
    objectName: "verificationCodePage"
    color: Theme.pageBackground
    property var arguments: ({})
    signal backRequested

    VerificationCodeRegistration {
        id: registration
        onLogicChanged: if (logic) logic.setArguments(page.arguments.phone, page.arguments.verificationId,
                                                      page.arguments.forceResendingToken)
    }
    PageAppBar {
        id: appBar
        width: parent.width
        title: Tr.t("verificationCode")
        backButton.objectName: "verificationCodeBack"
        onBackRequested: page.backRequested()
    }
    VerificationCodeView {
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        logic: registration.logic
    }
}
