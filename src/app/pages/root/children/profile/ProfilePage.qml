import QtQuick
import Marovine

// The own profile tab's page: it registers the tab's controller while it is shown.
Rectangle {
    id: page
    objectName: "profilePage"
    color: Theme.pageBackground

    ProfileRegistration { id: registration }

    ProfileView {
        anchors.fill: parent
        logic: registration.logic
    }
}
