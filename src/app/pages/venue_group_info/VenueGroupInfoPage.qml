import QtQuick
import Marovine

// The venue group chat info page. After leaving, it closes itself and nothing beneath it.
Rectangle {
    id: page
    objectName: "venueGroupInfoPage"
    color: Theme.pageBackground
    property string presenceId: ""
    property string roomId: ""
    signal backRequested

    VenueGroupInfoRegistration {
        id: registration
        presenceId: page.presenceId
        roomId: page.roomId
    }
    PageAppBar {
        id: appBar
        width: parent.width
        title: Tr.t("storeGroupInfoTitle")
        onBackRequested: page.backRequested()
    }
    VenueGroupInfoView {
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        logic: registration.logic
        onCloseRequested: page.backRequested()
    }
}
