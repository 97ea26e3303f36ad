import QtQuick
import Marovine

// One member row of the connection lists: avatar with flag, name, age and profile chips, and a
// status ("Me", friends, following) or the Follow button. A tap opens the member's profile.
Item {
    id: tile
    // A row of connectionPersonRow: uid, username, photoUrl, countryCode, gender, age, ...
    property var person: ({})
    property bool isFriend: false
    property bool isFollowing: false
    signal followed

    implicitHeight: Math.max(72, content.implicitHeight + 12)
    height: implicitHeight

    ConnectionPersonTileState {
        id: state
        uid: tile.person.uid || ""
        isFriend: tile.isFriend
        isFollowing: tile.isFollowing
        onFollowed: tile.followed()
    }
    TapHandler {
        onTapped: state.open()
    }
    Row {
        id: content
        x: 16
        width: parent.width - 32
        anchors.verticalCenter: parent.verticalCenter
        spacing: 16
        AvatarCountryFlagStack {
            anchors.verticalCenter: parent.verticalCenter
            size: 60
            countryCode: tile.person.countryCode || ""
            ConnectionPersonListAvatar {
                photoUrl: tile.person.photoUrl || ""
            }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: content.width - 60 - trailing.width - 2 * content.spacing
            ConnectionPersonNameTitle {
                objectName: "personName"
                width: parent.width
                name: (tile.person.username || "") !== "" ? tile.person.username
                                                          : Tr.t("searchNoNickname")
            }
            Item { width: 1; height: 8 }
            PersonChips {
                width: parent.width
                person: tile.person
            }
        }
        Item {
            id: trailing
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(statusLabel.implicitWidth, followButton.implicitWidth) + 8
            height: 36
            ThemedText {
                id: statusLabel
                objectName: "personStatus"
                anchors.centerIn: parent
                visible: state.statusKey !== ""
                text: state.statusKey !== "" ? Tr.t(state.statusKey) : ""
                textStyle: Theme.labelLarge
                color: Theme.withOpacity(Theme.onSurface, 0.38)
            }
            SheetTextButton {
                id: followButton
                objectName: "personFollow"
                anchors.centerIn: parent
                visible: state.statusKey === ""
                enabled: !state.busy
                text: Tr.t("followUserAction")
                onClicked: state.follow()
            }
        }
    }
}
