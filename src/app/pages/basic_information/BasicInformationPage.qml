import QtQuick
import Marovine

// The basic information page: its own controller for as long as it is open.
Rectangle {
    id: page
    objectName: "basicInformationPage"
    color: Theme.pageBackground
    signal backRequested

    BasicInformationRegistration {
        id: registration
    }
    PageAppBar {
        id: appBar
        width: parent.width
        title: Tr.t("basicInformation")
        showBack: false
    }
    BasicInformationView {
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        logic: registration.logic
    }
}
