import QtQuick
import Marovine

// The notification and chat settings page: its controller for as long as it is open, under an
// app bar titled with the page's name.
Rectangle {
    id: page
    objectName: "notificationChatSettingsPage"
    color: Theme.pageBackground
    signal backRequested

    NotificationChatSettingsRegistration {
        id: registration
    }
    PageAppBar {
        id: appBar
        width: parent.width
        title: Tr.t("notificationAndChat")
        backButton.objectName: "notificationChatSettingsBack"
        onBackRequested: page.backRequested()
    }
    NotificationChatSettingsView {
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        logic: registration.logic
    }
}
