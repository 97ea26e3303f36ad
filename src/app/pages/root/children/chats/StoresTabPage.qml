import QtQuick
import QtQuick.Controls.Basic
import Marovine

// The stores sub-tab: the strip of followed venues with a new activity, then the venues the
// member follows. Pulling the list down past its top loads both again.
Item {
    id: page
    property ChatLogic logic: null
    property real topInset: 0
    readonly property StoresTab tab: logic ? logic.stores : null
    // How far the list is pulled past its top before a release refreshes it.
    readonly property real pullToRefresh: 72

    ListView {
        id: list
        objectName: "storesList"
        anchors.fill: parent
        clip: true
        visible: page.logic !== null && page.logic.signedIn
        model: page.tab && !page.tab.loading ? page.tab.venues : []
        boundsBehavior: Flickable.DragOverBounds
        property real lastY: 0
        onContentYChanged: {
            if (moving && page.logic) page.logic.onScanFabScrollDelta(true, contentY - lastY)
            lastY = contentY
        }
        onDragEnded: if (contentY - originY < -page.pullToRefresh) page.tab.refresh()
        header: Column {
            width: list.width
            Item { width: 1; height: page.topInset + 12 }
            // The strip's heading shows only over the strip.
            ThemedText {
                objectName: "storesStripHeading"
                x: 16
                visible: strip.visible
                text: Tr.t("friendsWithActivity")
                textStyle: Theme.labelSmall
                color: Theme.onSurfaceVariant
            }
            Item {
                id: strip
                objectName: "storesStrip"
                readonly property var hits: page.tab && !page.tab.hitsLoading ? page.tab.hits : []
                width: parent.width
                height: hits.length > 0 ? stripRow.height + 32 : 0
                visible: hits.length > 0
                Flickable {
                    anchors.fill: parent
                    contentWidth: stripRow.width + 32
                    flickableDirection: Flickable.HorizontalFlick
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    // A change in the number of venues cross-fades the line.
                    CrossFadeLine {
                        id: stripRow
                        x: 16
                        y: 16
                        items: strip.hits
                        delegate: LatestActivityAvatarTile {
                            required property var modelData
                            required property int index
                            objectName: "storeHit_" + modelData.id
                            label: modelData.name
                            avatar: PresenceLogoAvatar {
                                size: 56
                                radius: 28
                                url: modelData.logoUrl
                            }
                            onTapped: page.tab.tapHit(index)
                        }
                    }
                }
            }
            ThemedText {
                objectName: "storesTitle"
                x: 16
                topPadding: 8
                bottomPadding: 8
                readonly property int count: page.tab && !page.tab.loading ? page.tab.venues.length : 0
                text: Tr.t("storesTab") + (count > 0 ? " (" + count + ")" : "")
                textStyle: Theme.labelSmall
                color: Theme.onSurfaceVariant
            }
        }
        footer: Item {
            width: list.width
            height: placeholder.visible ? placeholder.implicitHeight + 24 : 24
            SubTabPlaceholder {
                id: placeholder
                objectName: page.tab && page.tab.loading ? "storesLoading" : "storesEmpty"
                width: parent.width
                height: implicitHeight
                visible: page.tab !== null && (page.tab.loading || page.tab.venues.length === 0)
                loading: page.tab !== null && page.tab.loading
                text: Tr.t("storeListEmpty")
            }
        }
        delegate: FollowedStoreRow {
            required property var modelData
            width: list.width
            venue: modelData
            onOpened: page.tab.openVenue(modelData.id)
            onBellPressed: page.tab.toggleMute(modelData.id)
            onUnfollowRequested: {
                unfollow.venueId = modelData.id
                unfollow.name = modelData.name
                unfollow.open()
            }
        }
    }

    // Pulled past its top: an arrow that turns as the pull nears the point where a release
    // refreshes, then a spinner while the refresh runs.
    Item {
        id: pull
        objectName: "storesPullIndicator"
        readonly property real pulled: Math.max(0, -(list.contentY - list.originY))
        readonly property bool refreshing: page.tab !== null && page.tab.refreshing
        visible: list.visible && (pulled > 4 || refreshing)
        width: 40
        height: 40
        anchors.horizontalCenter: parent.horizontalCenter
        y: page.topInset + Math.min(pulled, page.pullToRefresh) / 2
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: Theme.surfaceContainerHigh
        }
        Icon {
            anchors.centerIn: parent
            visible: !pull.refreshing
            codePoint: 0xE5D8
            size: 24
            color: Theme.primary
            rotation: Math.min(1, pull.pulled / page.pullToRefresh) * 180
            opacity: Math.min(1, pull.pulled / page.pullToRefresh)
        }
        BusyIndicator {
            anchors.centerIn: parent
            width: 28
            height: 28
            visible: pull.refreshing
            running: Decorations.mayRun && visible
        }
    }

    Dialog {
        id: unfollow
        objectName: "storeUnfollowDialog"
        property string venueId
        property string name
        anchors.centerIn: parent
        modal: true
        width: Math.min(parent.width - 48, 320)
        background: Rectangle { color: Theme.surfaceContainerHigh; radius: 16 }
        header: ThemedText {
            padding: 20
            text: Tr.t("storeUnfollowDialogTitle")
            textStyle: Theme.titleMedium
        }
        contentItem: ThemedText {
            text: Tr.args("storeUnfollowDialogBody", [unfollow.name])
            wrapMode: Text.WordWrap
            textStyle: Theme.bodyMedium
        }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            padding: 12
            spacing: 8
            SheetTextButton {
                objectName: "storeUnfollowYes"
                text: Tr.t("yes")
                onClicked: {
                    unfollow.close()
                    page.tab.unfollow(unfollow.venueId)
                }
            }
            SheetTextButton {
                objectName: "storeUnfollowNo"
                text: Tr.t("no")
                onClicked: unfollow.close()
            }
        }
    }
}
