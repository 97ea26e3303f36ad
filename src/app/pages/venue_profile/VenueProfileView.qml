import QtQuick
import Marovine

// The venue's hero carousel with its logo, name and follower statistics, the follow toggle, and
// two tabs: the invitations at the venue that the viewer may see, and what the venue says of
// itself.
Rectangle {
    id: view
    objectName: "venueProfileView"
    property VenueProfileLogic logic
    signal backRequested
    color: Theme.pageBackground

    readonly property string status: logic ? logic.status : "invalid"

    ThemedText {
        objectName: "venueProfileStatus"
        anchors.centerIn: parent
        width: parent.width - 48
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        visible: view.status !== "ready" && view.status !== "loading"
        text: view.status === "unpublished" ? Tr.t("commercialProfileUnpublished")
            : view.status === "notFound" ? Tr.t("commercialProfileNotFound")
            : view.status === "invalid" ? "Invalid commercial presence id"
            : Tr.t("commercialProfileNotFound")
    }
    LoadingClock {
        anchors.centerIn: parent
        visible: view.status === "loading"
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
                objectName: "venueHero"
                width: parent.width
                height: Math.round(parent.width * 0.75)
                urls: view.logic ? view.logic.heroUrls : []
                index: view.logic ? view.logic.heroIndex : 0
                onBackRequested: view.backRequested()
                onShareRequested: if (view.logic) view.logic.requestShare()
                onMapRequested: if (view.logic) view.logic.requestOpenMap()
            }

            Row {
                x: 16
                width: parent.width - 32
                spacing: 12
                VenueLogo {
                    objectName: "venueLogo"
                    size: 56
                    url: view.logic ? view.logic.logoUrl : ""
                }
                Column {
                    width: parent.width - 56 - 12
                    spacing: 2
                    ThemedText {
                        objectName: "venueTitle"
                        width: parent.width
                        text: view.logic ? view.logic.title : ""
                        textStyle: Theme.titleLarge
                        elide: Text.ElideRight
                    }
                    ThemedText {
                        width: parent.width
                        visible: text !== ""
                        text: view.logic ? view.logic.subtitle : ""
                        color: Theme.onSurfaceVariant
                        elide: Text.ElideRight
                    }
                }
            }

            Row {
                x: 16
                width: parent.width - 32
                spacing: 12
                Column {
                    width: parent.width - followButton.width - 12
                    anchors.verticalCenter: parent.verticalCenter
                    ThemedText {
                        objectName: "venueFollowerCount"
                        text: view.logic ? String(view.logic.followerCount) : "0"
                        textStyle: Theme.titleMedium
                    }
                    ThemedText {
                        text: Tr.t("profileStatFollowers")
                        color: Theme.onSurfaceVariant
                    }
                }
                Rectangle {
                    id: followButton
                    objectName: "venueFollowButton"
                    readonly property bool on: view.logic ? view.logic.following : false
                    width: Math.max(120, followLabel.implicitWidth + 32)
                    height: 40
                    radius: 20
                    color: on ? Theme.surfaceContainerHigh : Theme.primary
                    opacity: view.logic && view.logic.busy ? 0.6 : 1
                    ThemedText {
                        id: followLabel
                        anchors.centerIn: parent
                        text: followButton.on ? Tr.t("storeAlreadyFollowing") : Tr.t("followUserAction")
                        color: followButton.on ? Theme.onSurface : Theme.onPrimary
                    }
                    TapHandler {
                        onTapped: if (view.logic) view.logic.requestToggleFollow()
                    }
                }
            }

            ThemedText {
                x: 16
                width: parent.width - 32
                visible: text !== ""
                text: view.logic ? view.logic.address : ""
                wrapMode: Text.Wrap
                color: Theme.onSurfaceVariant
            }
            VenueTabs {
                id: tabs
                objectName: "venueTabs"
                width: parent.width
            }

            // Invitations tab
            ThemedText {
                objectName: "venueNoInvitations"
                x: 16
                width: parent.width - 32
                visible: tabs.current === 0 && (!view.logic || view.logic.invitations.length === 0)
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
}
