import QtQuick
import Marovine

// The staff dashboard: "Expert Page" over ExpertView, and the list of all members on top of it
// while it is open (it has no route of its own). The page's texts are fixed English.
Rectangle {
    id: page
    objectName: "expertPage"
    color: Theme.pageBackground
    signal backRequested

    property bool showingAllUsers: false

    ExpertRegistration {
        id: registration
    }
    readonly property AdminLogic logic: registration.logic
    PageAppBar {
        id: appBar
        width: parent.width
        title: "Expert Page"
        backButton.objectName: "expertBack"
        onBackRequested: page.backRequested()
    }
    ExpertView {
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        logic: page.logic
        onAllUsersRequested: {
            page.logic.openAllUsers()
            page.showingAllUsers = true
        }
    }
    Rectangle {
        objectName: "allUsersPage"
        anchors.fill: parent
        visible: page.showingAllUsers
        color: Theme.pageBackground
        PageAppBar {
            id: allUsersBar
            width: parent.width
            title: "All Users"
            backButton.objectName: "allUsersBack"
            onBackRequested: page.showingAllUsers = false
        }
        AllUsersView {
            anchors.top: allUsersBar.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            logic: page.logic
        }
    }
}
