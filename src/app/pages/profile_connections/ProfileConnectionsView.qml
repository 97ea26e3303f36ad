import QtQuick
import Marovine

// Three tabs under one search field: friends, followers, places. A tab change that has settled
// clears the search; each list is pulled down to reload.
Item {
    id: view
    property ProfileConnectionsLogic logic: null
    readonly property var tabKeys: ["profileStatFriends", "profileStatFollowers", "profileStatPlaces"]

    Item {
        id: band
        width: parent.width
        height: 104
        Row {
            id: tabBar
            objectName: "connectionTabs"
            width: parent.width
            height: 48
            Repeater {
                model: view.tabKeys
                delegate: Item {
                    objectName: "connectionTab_" + index
                    width: tabBar.width / 3
                    height: tabBar.height
                    ThemedText {
                        id: tabLabel
                        anchors.centerIn: parent
                        text: Tr.t(modelData)
                        textStyle: Theme.titleSmall
                        color: pager.currentIndex === index ? Theme.tabSelectedLabel
                                                            : Theme.tabUnselectedLabel
                    }
                    // The selected tab's dot: radius 3, its centre 5 above the tab's bottom.
                    Rectangle {
                        objectName: "connectionTabDot"
                        visible: pager.currentIndex === index
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: parent.height - 5 - 3
                        width: 6
                        height: 6
                        radius: 3
                        color: Theme.onSurface
                    }
                    TapHandler {
                        onTapped: pager.currentIndex = index
                    }
                }
            }
        }
        ConnectionSearchField {
            id: search
            objectName: "connectionSearch"
            x: 16
            width: parent.width - 32
            anchors.top: tabBar.bottom
            anchors.topMargin: 4
            hint: view.logic ? Tr.t(view.logic.searchHintKey) : ""
            onEdited: text => { if (view.logic) view.logic.setSearchText(text) }
            Connections {
                target: view.logic
                function onSearchTextChanged() {
                    if (view.logic.searchText !== search.text) search.text = view.logic.searchText
                }
            }
        }
    }

    ProgressRing {
        objectName: "connectionsLoading"
        anchors.centerIn: parent
        visible: !view.logic || view.logic.loading
    }

    ListView {
        id: pager
        objectName: "connectionPager"
        anchors.top: band.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: view.logic && !view.logic.loading
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        highlightMoveDuration: 250
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        model: 3
        // The page opens at its first tab at once, without sliding there.
        function jumpTo(tab) {
            const duration = highlightMoveDuration
            highlightMoveDuration = 0
            currentIndex = tab
            positionViewAtIndex(tab, ListView.Beginning)
            highlightMoveDuration = duration
        }
        Component.onCompleted: if (view.logic) jumpTo(view.logic.initialTab)
        Connections {
            target: view
            function onLogicChanged() { if (view.logic) pager.jumpTo(view.logic.initialTab) }
        }
        // Only a settled tab counts: not while the pages still move from one to the other.
        onMovingChanged: if (!moving) settle()
        onCurrentIndexChanged: if (!moving && !flicking) settle()
        function settle() {
            if (view.logic) view.logic.settleTab(currentIndex)
        }
        delegate: Loader {
            width: pager.width
            height: pager.height
            sourceComponent: index === 2 ? placesPage : peoplePage
            onLoaded: if (index < 2) item.tab = index
        }
    }

    Component {
        id: peoplePage
        ConnectionPeopleList {
            property int tab: -1
            objectName: tab === 0 ? "friendsList" : "followersList"
            model: view.logic && tab >= 0 ? (tab === 0 ? view.logic.friends : view.logic.followers) : null
            emptyKey: tab === 0 ? "profileConnectionsEmptyFriends" : "profileConnectionsEmptyFollowers"
            onReloadRequested: view.logic.reload()
            onFollowed: view.logic.reloadRelationships()
        }
    }
    Component {
        id: placesPage
        ListView {
            id: places
            objectName: "placesList"
            clip: true
            model: view.logic ? view.logic.places : []
            boundsBehavior: Flickable.DragAndOvershootBounds
            onDragEnded: if (contentY < originY - 64) view.logic.reload()
            footer: Item { width: 1; height: 24 }
            delegate: Column {
                width: places.width
                ConnectionPlaceRow {
                    width: parent.width
                    place: modelData
                    onOpened: view.logic.openPlace(modelData.id)
                }
                Rectangle {
                    x: 88
                    width: parent.width - 88
                    height: 1
                    visible: index < places.count - 1
                    color: Theme.withOpacity(Theme.outlineVariant, 0.35)
                }
            }
            ThemedText {
                objectName: "connectionEmptyNotice"
                visible: places.count === 0
                y: places.height / 4
                width: places.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: Tr.t("profileConnectionsEmptyPlaces")
                color: Theme.onSurfaceVariant
            }
        }
    }
}
