import QtQuick
import Marovine

// The first-photo page: its own controller for as long as it is open.
Rectangle {
    id: page
    objectName: "uploadPhotoPage"
    color: Theme.pageBackground
    signal backRequested

    UploadPhotoRegistration {
        id: registration
    }
    PageAppBar {
        id: appBar
        width: parent.width
        title: Tr.t("uploadYourPhoto")
        showBack: false
    }
    UploadPhotoView {
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        logic: registration.logic
    }
}
