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
        anchors.fill: parent
        topInset: appBar.height
        logic: registration.logic
        member: member
    }
    PageAppBar {
        id: appBar
        width: parent.width
        // See-through, so that the list shows as it scrolls beneath.
        color: Theme.withOpacity(Theme.pageBackground, 0.97)
        title: Tr.t("editProfile")
        backButton.objectName: "editProfileBack"
        onBackRequested: page.backRequested()
    }
}
