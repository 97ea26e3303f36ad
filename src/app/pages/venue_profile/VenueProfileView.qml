import QtQuick
import Marovine

// The venue's page: the photo hero (name, facts, follower statistics, follow) that collapses under
// a pinned app bar as the page scrolls, the app bar's back, map and share buttons and its title once
// collapsed, and below a pinned tab bar two tabs: the invitations at the venue that the viewer may
// see (the latest start first), and what the venue says of itself.
Rectangle {
    id: view
    objectName: "venueProfileView"
    property VenueProfileLogic logic
    signal backRequested
    color: Theme.pageBackground

    readonly property string status: logic ? logic.status : "invalid"
    readonly property real barHeight: 56
    readonly property real heroHeight: Math.round(width / 0.75)
    // How far the hero has collapsed: 0 open, 1 under the app bar.
    readonly property real collapse: heroHeight > barHeight
        ? Math.max(0, Math.min(1, scroller.contentY / (heroHeight - barHeight))) : 0
    onCollapseChanged: if (logic) logic.collapseT = collapse
    function easeOut(t) { return 1 - (1 - t) * (1 - t) }

    ThemedText {
        objectName: "venueProfileStatus"
        anchors.centerIn: parent
        width: parent.width - 48
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        visible: view.status !== "ready" && view.status !== "loading" && view.status !== "error"
        text: view.status === "unpublished" ? Tr.t("commercialProfileUnpublished")
            : view.status === "invalid" ? "Invalid commercial presence id"
            : Tr.t("commercialProfileNotFound")
    }
    LoadingClock {
        anchors.centerIn: parent
        visible: view.status === "loading"
    }
    ErrorReportCard {
        objectName: "venueProfileError"
        anchors.centerIn: parent
        width: parent.width - 32
        visible: view.status === "error"
        error: view.logic ? view.logic.errorText : ""
    }

    Flickable {
        id: scroller
        objectName: "venueScroller"
        anchors.fill: parent
        visible: view.status === "ready"
        contentHeight: column.height + 24
        clip: true

        Column {
            id: column
            width: scroller.width
            spacing: 12

            VenueHero {
                id: hero
                objectName: "venueHero"
                width: parent.width
                height: view.heroHeight
                logic: view.logic
                fade: Math.max(0, Math.min(1, 1 - view.easeOut(view.collapse)))
                // Pulled past the top, the hero grows from its bottom edge.
                transform: Scale {
                    origin.x: hero.width / 2
                    origin.y: hero.height
                    xScale: scroller.contentY < 0 ? 1 - scroller.contentY / view.heroHeight : 1
                    yScale: xScale
                }
            }
            // Where the tab bar lies until it reaches the app bar and stays there.
            Item {
                id: tabsSlot
                objectName: "venueTabsSlot"
                width: parent.width
                height: tabs.height
            }

            // Invitations tab
            LoadingClock {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: tabs.current === 0 && view.logic !== null && !view.logic.invitationsLoaded
            }
            ErrorReportCard {
                x: 16
                width: parent.width - 32
                visible: tabs.current === 0 && view.logic !== null && view.logic.invitationsError !== ""
                error: view.logic ? view.logic.invitationsError : ""
            }
            ThemedText {
                objectName: "venueNoInvitations"
                x: 16
                width: parent.width - 32
                horizontalAlignment: Text.AlignHCenter
                visible: tabs.current === 0 && view.logic !== null && view.logic.invitationsLoaded
                         && view.logic.invitationsError === "" && view.logic.invitations.length === 0
                text: Tr.t("commercialProfileNoActivitiesWithPresence")
                color: Theme.onSurfaceVariant
                wrapMode: Text.Wrap
            }
            // One card open at a time: a tap opens it, or closes it when it is the open one.
            Repeater {
                model: view.logic && tabs.current === 0 ? view.logic.invitations : []
                delegate: ProfileInvitationCard {
                    required property var modelData
                    x: 16
                    width: column.width - 32
                    activity: modelData.activity
                    viewerPosition: view.logic ? view.logic.viewerPosition : undefined
                    expanded: view.logic !== null && view.logic.selectedActivityId === modelData.id
                    onTapped: (activityId) => view.logic.toggleSelected(activityId)
                }
            }

            VenueAbout {
                objectName: "venueAbout"
                visible: tabs.current === 1
                x: 16
                width: parent.width - 32
                logic: view.logic
            }
        }
    }

    // The pinned app bar: its background and title come in as the hero collapses.
    Item {
        id: appBar
        objectName: "venueAppBar"
        width: parent.width
        height: view.barHeight
        Rectangle {
            anchors.fill: parent
            color: Theme.surface
            opacity: view.status === "ready" ? view.collapse : 1
        }
        ProfileHeroToolbarCircleButton {
            id: back
            objectName: "venueBack"
            x: 4
            anchors.verticalCenter: parent.verticalCenter
            icon: 0xe5e0
            tooltip: qsTranslate("QShortcut", "Back")
            onPressed: view.backRequested()
        }
        ThemedText {
            objectName: "venueCollapsedTitle"
            anchors.left: back.right
            anchors.right: actions.left
            anchors.leftMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            visible: view.logic !== null && view.status === "ready" && view.logic.collapseT >= 0.04
            opacity: view.logic ? view.easeOut(view.logic.collapseT) : 0
            text: view.logic ? view.logic.title : ""
            textStyle: Theme.titleMedium
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Row {
            id: actions
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            visible: view.status === "ready"
            ProfileHeroToolbarCircleButton {
                objectName: "venueMap"
                icon: 0xe55b
                onPressed: if (view.logic) view.logic.requestOpenMap()
            }
            ProfileHeroToolbarCircleButton {
                objectName: "venueShare"
                icon: 0xe80d
                tooltip: Tr.t("profileShareTooltip")
                onPressed: if (view.logic) view.logic.requestShare()
            }
        }
    }
    // The tab bar, pinned under the app bar once the page has scrolled it there.
    Rectangle {
        objectName: "venueTabBar"
        visible: view.status === "ready"
        width: parent.width
        height: tabs.height
        y: Math.max(view.barHeight, tabsSlot.y - scroller.contentY)
        color: Theme.surface
        VenueTabs {
            id: tabs
            objectName: "venueTabs"
            width: parent.width
        }
    }
}
