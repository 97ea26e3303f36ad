import QtQuick
import Marovine

// The Explore tab: the title with the flag (the virtual location's country; the history of
// places) and the filter button with its badge, the audience control, and the feed as a
// vertical pager of one card per host.
Item {
    id: view
    objectName: "exploreView"
    property ExploreLogic logic: null
    readonly property bool ready: logic !== null
    // The root screen's dock floats over the bottom of the tab; the cards keep clear of it.
    property real dockInset: 96

    Rectangle {
        anchors.fill: parent
        color: Theme.pageBackground
    }
    // The pages' one open hide action: the host whose page has it open, or "".
    Item {
        id: openSlides
        objectName: "exploreSlideGroup"
        property string openUid: ""
    }

    Item {
        id: body
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        // The permission prompt: the desktop only reaches it when the member refused. Pulling it
        // down checks the permission again.
        ExploreRefreshable {
            objectName: "explorePermissionRefresh"
            anchors.fill: parent
            visible: view.ready && !view.logic.locationGranted
            onRefresh: view.logic.retryPosition()
            Column {
                objectName: "explorePermissionPrompt"
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 320)
                spacing: 16
                ThemedText {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: Tr.t("locationDisabled")
                }
                ShadowButton {
                    objectName: "exploreRetryPosition"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 200
                    label: Tr.t("next")
                    onClicked: view.logic.openLocationSettings()
                }
            }
        }
        ExploreRefreshable {
            objectName: "exploreLoadingRefresh"
            anchors.fill: parent
            visible: view.ready && view.logic.locationGranted && view.logic.loading
                     && view.logic.feedEmpty
            onRefresh: view.logic.reload()
            LoadingClock {
                objectName: "exploreLoading"
                anchors.centerIn: parent
                width: 120
                height: 120
            }
        }
        ExploreRefreshable {
            objectName: "exploreEmptyRefresh"
            anchors.fill: parent
            visible: view.ready && view.logic.locationGranted && !view.logic.loading
                     && view.logic.feedEmpty
            onRefresh: view.logic.reload()
            ThemedText {
                objectName: "exploreEmpty"
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 320)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: Tr.t("noActivitiesCurrently")
                color: Theme.onSurfaceVariant
            }
        }

        ListView {
            id: pager
            objectName: "explorePager"
            anchors.fill: parent
            visible: view.ready && view.logic.locationGranted && !view.logic.feedEmpty
            // The cards' tap handlers still hear a tap that a sheet or dialog above them took
            // (handlers below an item that accepts the press are still offered it): while one is
            // open the cards take none, or a tap on the filter sheet opened a host's profile too.
            enabled: OverlayService.dialogCount === 0
            model: view.ready ? view.logic.feed : null
            orientation: ListView.Vertical
            snapMode: ListView.SnapOneItem
            highlightRangeMode: ListView.StrictlyEnforceRange
            boundsBehavior: Flickable.DragOverBounds
            clip: true
            cacheBuffer: 0
            onDragEnded: if (contentY < -80) view.logic.reload()
            // Paging on closes an open hide action.
            onCurrentIndexChanged: openSlides.openUid = ""
            delegate: ExploreInvitationCard {
                width: pager.width
                height: pager.height
                slideGroup: openSlides
                logic: view.logic
                bottomInset: view.dockInset
            }
        }

        // One mark per host; the one on screen is long.
        Column {
            objectName: "explorePageMarks"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            visible: pager.visible && pager.count > 1
            Repeater {
                model: pager.count
                Rectangle {
                    required property int index
                    width: 5
                    height: index === pager.currentIndex ? 20 : 5
                    radius: 2.5
                    color: index === pager.currentIndex ? "#FFFFFFFF" : "#99FFFFFF"
                    border.width: 1
                    border.color: "#33000000"
                }
            }
        }
    }

    Rectangle {
        id: appBar
        width: parent.width
        height: 104
        color: Theme.surface

        ThemedText {
            objectName: "exploreTitle"
            x: 16
            y: 12
            text: Tr.t("explore")
            textStyle: Theme.titleLarge
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 8
            y: 6
            spacing: 4
            // The flag of the virtual location's country, else a globe.
            Item {
                objectName: "exploreFlag"
                width: 40
                height: 40
                CountryFlag {
                    objectName: "exploreFlagBadge"
                    anchors.centerIn: parent
                    width: 32
                    height: 32
                    readonly property bool virtualPlace: view.ready
                        && view.logic.virtualLocationEnabled && view.logic.countryCode !== ""
                    code: virtualPlace ? view.logic.countryCode : ""
                    emojiFallback: true
                    // A place of the member's choosing sits on the tertiary circle.
                    backdrop: virtualPlace ? Theme.tertiaryContainer : Theme.surfaceContainerHighest
                }
                TapHandler { onTapped: view.logic.openLocationHistory() }
                Accessible.role: Accessible.Button
                Accessible.name: "location"
            }
            Item {
                objectName: "exploreFilterButton"
                width: 40
                height: 40
                Icon {
                    anchors.centerIn: parent
                    codePoint: 0xE429  // tune
                    color: Theme.onSurface
                }
                Rectangle {
                    objectName: "exploreFilterBadge"
                    visible: view.ready && view.logic.filterCount > 0
                    anchors.right: parent.right
                    anchors.top: parent.top
                    width: 18
                    height: 18
                    radius: 9
                    color: Theme.error
                    ThemedText {
                        anchors.centerIn: parent
                        textStyle: Theme.labelSmall
                        color: Theme.onError
                        text: view.ready ? view.logic.filterCount : ""
                    }
                }
                TapHandler { onTapped: view.logic.openFilterSheet() }
                Accessible.role: Accessible.Button
                Accessible.name: "filters"
            }
        }

        // The audiences: several may be on, never none.
        Row {
            id: audiences
            objectName: "exploreAudiences"
            x: 16
            y: 56
            width: parent.width - 32
            height: 44
            Repeater {
                model: view.ready ? view.logic.audienceTitles : []
                Item {
                    id: segment
                    required property int index
                    required property string modelData
                    readonly property bool selected: view.ready
                        && view.logic.selectedAudiences.indexOf(index) >= 0
                    objectName: "exploreAudience_" + index
                    width: audiences.width / 3
                    height: audiences.height
                    ThemedText {
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 8
                        textStyle: Theme.labelLarge
                        color: segment.selected ? Theme.onSurface : Theme.onSurfaceVariant
                        font.weight: segment.selected ? Font.DemiBold : Font.Normal
                        text: Tr.t(segment.modelData)
                    }
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 32
                        width: 6
                        height: 6
                        radius: 3
                        color: Theme.onSurface
                        visible: segment.selected
                    }
                    TapHandler {
                        onTapped: view.logic.setAudienceSelected(segment.index, !segment.selected)
                    }
                }
            }
        }
    }
}
