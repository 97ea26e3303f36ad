import QtQuick
import Marovine

// A member's connections: friends, followers and followed places. A blank uid shows only a plain
// notice and reads nothing.
Rectangle {
    id: page
    objectName: "profileConnectionsPage"
    color: Theme.pageBackground
    property string profileUid: ""
    property int initialTab: 0
    signal backRequested

    readonly property bool valid: profileUid.trim() !== ""

    ProfileConnectionsRegistration {
        id: registration
        profileUid: page.profileUid
        initialTab: page.initialTab
    }
    PageAppBar {
        id: appBar
        width: parent.width
        title: Tr.t("profileConnectionsTitle")
        onBackRequested: page.backRequested()
    }
    ThemedText {
        objectName: "invalidProfileUid"
        visible: !page.valid
        anchors.centerIn: parent
        text: "Invalid profile uid"
    }
    ProfileConnectionsView {
        visible: page.valid
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        logic: registration.logic
    }
}
