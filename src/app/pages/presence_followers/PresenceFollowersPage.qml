import QtQuick
import Marovine

// The members who follow a venue. A blank venue id shows only a plain notice and reads nothing.
Rectangle {
    id: page
    objectName: "presenceFollowersPage"
    color: Theme.pageBackground
    property string presenceId: ""
    // The venue record when the opener has it.
    property var presence: undefined
    signal backRequested

    readonly property bool valid: presenceId.trim() !== ""

    PresenceFollowersRegistration {
        id: registration
        presenceId: page.presenceId
        presence: page.presence
    }
    PageAppBar {
        id: appBar
        width: parent.width
        title: ""
        onBackRequested: page.backRequested()
    }
    // The title: the venue's logo and name with the followers word, or the word alone.
    Row {
        objectName: "followersTitle"
        anchors.left: parent.left
        anchors.leftMargin: 56
        anchors.right: parent.right
        anchors.rightMargin: 16
        y: (appBar.height - height) / 2
        height: 32
        spacing: 10
        visible: page.valid
        readonly property var logic: registration.logic
        VenueLogo {
            objectName: "followersTitleLogo"
            visible: parent.logic !== null && parent.logic.hasVenue
            anchors.verticalCenter: parent.verticalCenter
            size: 32
            url: parent.logic ? parent.logic.logoUrl : ""
        }
        ThemedText {
            objectName: "followersTitleText"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - (parent.logic && parent.logic.hasVenue ? 42 : 0)
            text: parent.logic && parent.logic.hasVenue
                  ? parent.logic.venueName + " \u2022 " + Tr.t("profileStatFollowers")
                  : Tr.t("profileStatFollowers")
            textStyle: Theme.titleMedium
            font.weight: Font.Bold
            maximumLineCount: 1
            elide: Text.ElideRight
        }
    }
    ThemedText {
        objectName: "invalidPresenceId"
        visible: !page.valid
        anchors.centerIn: parent
        text: "Invalid commercial presence id"
    }
    PresenceFollowersView {
        visible: page.valid
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        logic: registration.logic
    }
}
