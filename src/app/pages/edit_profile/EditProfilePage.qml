import QtQuick
import Marovine

// The profile editor: its controller (or the one the drawer's cover shortcut registered), the
// member's live record, and the view under a bar the list scrolls beneath.
Rectangle {
    id: page
    objectName: "editProfilePage"
    color: Theme.pageBackground
    signal backRequested

    EditProfileRegistration {
        id: registration
    }
    EditProfileMember {
        id: member
    }
    EditProfileView {
        id: view
        anchors.fill: parent
        topInset: appBar.height
        logic: registration.logic
        member: member
    }
    PageAppBar {
        id: appBar
        width: parent.width
        // The list scrolls beneath, blurred, with nothing over it.
        color: "transparent"
        title: Tr.t("editProfile")
        backButton.objectName: "editProfileBack"
        onBackRequested: page.backRequested()
        BackdropBlur {
            objectName: "editProfileAppBarBlur"
            z: -1
            anchors.fill: parent
            backdrop: view
            sigma: 3
        }
    }
}
