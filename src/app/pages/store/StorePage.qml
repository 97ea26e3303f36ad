import QtQuick
import Marovine

// The reward-points exchange: its own controller for as long as it is open, under an app bar.
Rectangle {
    id: page
    objectName: "storePage"
    color: Theme.pageBackground
    signal backRequested

    StoreRegistration {
        id: registration
    }
    PageAppBar {
        id: appBar
        width: parent.width
        title: Tr.t("storePage")
        backButton.objectName: "storeBack"
        titleLabel.objectName: "storeTitle"
        onBackRequested: page.backRequested()
    }
    StoreView {
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        logic: registration.logic
    }
}
