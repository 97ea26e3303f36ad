import QtQuick
import Marovine

// The venue's followers under a search field; pulled down, the list reloads and keeps the search.
Item {
    id: view
    property PresenceFollowersLogic logic: null

    Item {
        id: band
        width: parent.width
        height: 56
        ConnectionSearchField {
            objectName: "connectionSearch"
            x: 16
            width: parent.width - 32
            anchors.verticalCenter: parent.verticalCenter
            hint: Tr.t("profileConnectionsSearchHint")
            onEdited: text => { if (view.logic) view.logic.setSearchText(text) }
        }
    }
    ProgressRing {
        objectName: "followersLoading"
        anchors.centerIn: list
        visible: !view.logic || view.logic.loading
    }
    ConnectionPeopleList {
        id: list
        objectName: "followersList"
        anchors.top: band.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: view.logic && !view.logic.loading
        model: view.logic ? view.logic.followers : null
        emptyKey: "profileConnectionsEmptyFollowers"
        onReloadRequested: view.logic.reload()
        onFollowed: view.logic.reloadRelationships()
    }
}
