import QtQuick
import Marovine

// A member's profile. The profile itself is still to come; the page already offers what other
// screens lead here for: filing the member into the viewer's friend groups, at the bottom left
// as the profile's action bar will hold it.
PlaceholderPage {
    id: page

    ProfileGroupsAction {
        id: groups
        memberUid: page.arguments.uid || ""
    }

    Rectangle {
        objectName: "profileActionBar"
        visible: groups.shown
        x: 16
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        width: 56
        height: 56
        radius: 28
        color: Theme.withOpacity(Theme.surfaceContainerHigh, 0.92)
        Rectangle {
            objectName: "profileGroupsButton"
            anchors.centerIn: parent
            width: 40
            height: 40
            radius: 20
            color: Theme.secondaryContainer
            Accessible.role: Accessible.Button
            Accessible.name: Tr.t("myGroups")
            Icon {
                anchors.centerIn: parent
                codePoint: 0xE7EF
                color: Theme.onSecondaryContainer
            }
            TapHandler { onTapped: groups.open() }
        }
    }
}
