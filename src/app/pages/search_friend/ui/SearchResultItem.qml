import QtQuick
import Marovine

// One member found or suggested, as a card: the photo (or the name's first letter) with the
// verified badge and the country flag, the name, the age and profile chips, the mutual friends,
// and the relation or the Follow button.
Rectangle {
    id: card
    // A row of connectionPersonRow with `mutual` and `relation`.
    property var person: ({})
    signal opened
    signal followRequested

    implicitHeight: content.implicitHeight + 24
    height: implicitHeight
    radius: 12
    color: Theme.surfaceContainerLow

    TapHandler {
        onTapped: card.opened()
    }
    Row {
        id: content
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 12
        AvatarCountryFlagStack {
            id: avatar
            size: 60
            countryCode: card.person.countryCode || ""
            Rectangle {
                anchors.fill: parent
                radius: 12
                color: "#FFE3F2FD"
                ThemedText {
                    objectName: "searchInitial"
                    anchors.centerIn: parent
                    visible: (card.person.photoUrl || "").trim() === ""
                    text: (card.person.username || "") !== "" ? card.person.username.charAt(0).toUpperCase() : "?"
                    textStyle: Theme.headlineSmall
                    font.weight: Font.Bold
                    color: "#FF1E88E5"
                }
                ConnectionPersonListAvatar {
                    visible: (card.person.photoUrl || "").trim() !== ""
                    photoUrl: card.person.photoUrl || ""
                    backdrop: Theme.surfaceContainerLow
                }
                Icon {
                    objectName: "searchVerifiedBadge"
                    visible: (card.person.photoUrl || "").trim() !== "" && !!card.person.isVerified
                    x: parent.width - width + 2
                    y: parent.height - height + 2
                    size: 22
                    codePoint: 0xef76
                    color: Theme.primary
                }
            }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: content.width - 60 - trailing.width - 24
            spacing: 6
            ThemedText {
                objectName: "searchName"
                width: parent.width
                text: (card.person.username || "") !== "" ? card.person.username : Tr.t("searchNoNickname")
                textStyle: Theme.titleSmall
                font.weight: Font.DemiBold
                maximumLineCount: 1
                elide: Text.ElideRight
            }
            PersonChips {
                width: parent.width
                person: card.person
            }
            ThemedText {
                objectName: "searchMutual"
                visible: (card.person.mutual || 0) > 0
                text: Tr.args("userSearchMutualFriendsCount", [String(card.person.mutual || 0)])
                textStyle: Theme.bodySmall
                color: Theme.primary
            }
        }
        Item {
            id: trailing
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(status.implicitWidth, follow.implicitWidth)
            height: 40
            ThemedText {
                id: status
                objectName: "searchRelation"
                anchors.centerIn: parent
                visible: (card.person.relation || "") !== ""
                text: card.person.relation === "friend" ? Tr.t("alreadyFriendsSearch")
                      : card.person.relation === "following" ? Tr.t("alreadyFollowingSearch") : ""
                textStyle: Theme.labelLarge
                color: Theme.withOpacity(Theme.onSurface, 0.38)
            }
            SheetTextButton {
                id: follow
                objectName: "searchFollow"
                anchors.centerIn: parent
                visible: (card.person.relation || "") === ""
                text: Tr.t("followUserAction")
                onClicked: card.followRequested()
            }
        }
    }
}
