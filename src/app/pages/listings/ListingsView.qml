import QtQuick
import Marovine

// The screen of one listing kind: its title over two tabs, the member's own listings and other
// members' listings. Both tabs keep their state while the other one shows; Discover starts the
// first time it is shown.
Rectangle {
    id: view
    objectName: "listingsView"
    // "stay" or "flea".
    property string kind: "stay"
    property int currentTab: 0
    property bool discoverStarted: false
    color: Theme.pageBackground

    onCurrentTabChanged: if (currentTab === 1) discoverStarted = true

    MyListings {
        id: mine
        objectName: "myListings"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        kind: view.kind
        visible: view.currentTab === 0
    }
    Loader {
        objectName: "discoverLoader"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        active: view.discoverStarted
        visible: view.currentTab === 1
        sourceComponent: DiscoverListings {
            objectName: "discoverListings"
            kind: view.kind
        }
    }

    // A flat bar on the surface colour at 92 % opacity.
    Rectangle {
        id: bar
        width: parent.width
        height: title.height + tabs.height
        color: Theme.withOpacity(Theme.surface, 0.92)
        Item {
            id: title
            width: parent.width
            height: 56
            ThemedText {
                objectName: "listingsTitle"
                anchors.verticalCenter: parent.verticalCenter
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.right: parent.right
                anchors.rightMargin: 16
                elide: Text.ElideRight
                text: Tr.t(view.kind === "stay" ? "staysTitle" : "fleaMarketTitle")
                textStyle: Theme.titleLarge
            }
        }
        ListingsTabBar {
            id: tabs
            anchors.top: title.bottom
            width: parent.width
            labels: [Tr.t("listingsTabMine"), Tr.t("listingsTabDiscover")]
            current: view.currentTab
            onPicked: (index) => view.currentTab = index
        }
    }
}
