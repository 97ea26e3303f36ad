import QtQuick
import Marovine

// The friends viewer and member have in common: a translucent pill with up to three of their
// photos and the count. A photo opens that friend's profile; the pill elsewhere the first one's.
Rectangle {
    id: badge
    objectName: "mutualFriendsBadge"
    property UserInfoLogic logic
    readonly property var uids: logic ? logic.mutualFriendUids : []
    readonly property var photos: logic ? logic.mutualFriendPhotos : []
    readonly property int avatarCount: Math.min(3, uids.length, photos.length)

    visible: uids.length > 0
    implicitWidth: row.implicitWidth + 16
    implicitHeight: 36
    radius: height / 2
    color: Theme.withOpacity(Theme.surfaceContainerHigh, 0.85)

    MouseArea {
        anchors.fill: parent
        onClicked: if (badge.uids.length > 0) badge.logic.openMember(badge.uids[0])
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: -6
            Repeater {
                model: badge.avatarCount
                delegate: RoundPhoto {
                    required property int index
                    objectName: "mutualFriend_" + badge.uids[index]
                    side: 28
                    url: badge.photos[index]
                    MouseArea {
                        anchors.fill: parent
                        onClicked: badge.logic.openMember(badge.uids[parent.index])
                    }
                }
            }
        }
        ThemedText {
            objectName: "mutualFriendsCount"
            anchors.verticalCenter: parent.verticalCenter
            text: badge.uids.length + " " + Tr.t("mutualFriends")
            textStyle: Theme.bodySmall
        }
    }
}
