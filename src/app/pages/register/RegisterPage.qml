import QtQuick
import QtQuick.Controls.Basic as Basic
import Marovine

// The register page: its own controller for as long as it is open, under an app bar with a way
// to sign out.
Rectangle {
    id: page
    objectName: "registerPage"
    color: Theme.pageBackground
    signal backRequested

    RegisterRegistration {
        id: registration
    }
    PageAppBar {
        id: appBar
        width: parent.width
        title: Tr.t("register")
        showBack: false

        MouseArea {
            objectName: "registerSignOut"
            width: 48
            height: 48
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            hoverEnabled: true
            Accessible.name: "Sign Out"
            onClicked: registration.logic.logoutPressed()
            Icon {
                anchors.centerIn: parent
                codePoint: 0xE9BA
                color: Theme.appBarIconColor
            }
            Basic.ToolTip.visible: containsMouse
            Basic.ToolTip.text: "Sign Out"
        }
    }
    RegisterView {
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        logic: registration.logic
    }
}
