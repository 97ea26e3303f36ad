import QtQuick
import Marovine

// A member's profile: the photo hero with the name, chips, counters and connect button, a toolbar
// kept at the top (back, the name once the hero has mostly scrolled away, share), the tabs
// (invitations, about) and the floating layers: the action bar for a signed-in viewer looking at
// someone else, and the mutual-friends badge.
Rectangle {
    id: view
    objectName: "userInfoView"
    property UserInfoLogic logic
    signal backRequested
    color: Theme.pageBackground

    readonly property string status: logic ? logic.status : "loading"
    readonly property real heroHeight: Math.max(1, width) / 0.75
    readonly property int toolbarHeight: 56
    // How many invitation cards exist so far; more are made each frame until all do.
    property int cardsMade: kCardsPerStep
    readonly property int kCardsPerStep: 6

    Timer {
        interval: 16
        repeat: true
        running: view.cardsMade < cards.count
        onTriggered: view.cardsMade += view.kCardsPerStep
    }

    ThemedText {
        objectName: "userNotExists"
        anchors.centerIn: parent
        visible: view.status === "missing"
        text: Tr.t("userNotExists")
    }
    ProgressRing {
        anchors.centerIn: parent
        width: 36
        height: 36
        visible: view.status === "loading"
    }
    ErrorReportCard {
        objectName: "userInfoError"
        anchors.centerIn: parent
        visible: view.status === "error"
        error: view.status === "error" && view.logic ? view.logic.errorText : null
    }

    Flickable {
        id: scroller
        objectName: "userInfoScroller"
        anchors.fill: parent
        visible: view.status === "ready"
        contentHeight: column.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        property real lastY: 0
        onContentYChanged: {
            if (view.logic) {
                if (moving) view.logic.onUserScroll(contentY - lastY)
                view.logic.state.titleReveal = Math.max(0, Math.min(1, contentY / Math.max(1, view.heroHeight - view.toolbarHeight)))
            }
            lastY = contentY
        }

        Column {
            id: column
            width: scroller.width

            ProfileHero {
                id: hero
                objectName: "profileHero"
                width: parent.width
                height: view.heroHeight
                logic: view.logic
                collapse: Math.max(0, Math.min(1, scroller.contentY / Math.max(1, view.heroHeight - view.toolbarHeight)))

                ProfileConnectionStats {
                    id: statsRow
                    objectName: "profileStatsRow"
                    // The viewer's edge with the member as last seen here: a friendship made or
                    // ended while the page shows changes the member's friends, so they are read
                    // again; the first edge seen changes nothing.
                    property string seenEdge: "unknown"
                    width: parent.width
                    uid: view.logic ? view.logic.uid : ""
                    compact: true
                    // None on one's own profile, nor before the viewer's edge is known.
                    trailing: view.logic !== null && !view.logic.isSelf && view.logic.signedIn
                              && view.logic.edge !== "unknown" ? connectButton : null
                }
                Connections {
                    target: view.logic
                    function onEdgeChanged() {
                        const edge = view.logic.edge
                        if (statsRow.seenEdge !== "unknown" && edge !== "unknown" && edge !== statsRow.seenEdge)
                            statsRow.reload()
                        if (edge !== "unknown") statsRow.seenEdge = edge
                    }
                }
                Component {
                    id: connectButton
                    AddFriendStatButton {
                        connected: view.logic !== null && view.logic.connected
                        onTapped: view.logic.requestConnect()
                    }
                }
            }
            CircleTabBar {
                id: tabs
                objectName: "userInfoTabs"
                width: parent.width
                keys: ["invitations", "about"]
                namePrefix: "userInfoTab_"
                current: view.logic ? view.logic.tabIndex : 0
                onSelected: (index) => { if (view.logic) view.logic.tabIndex = index }
            }

            // Invitations tab
            Column {
                id: invitationsTab
                objectName: "invitationsTab"
                visible: tabs.current === 0
                x: 16
                width: parent.width - 32
                spacing: 12
                readonly property string status: view.logic ? view.logic.invitationsStatus : "loading"

                Item { width: 1; height: 4 }
                ThemedText {
                    objectName: "invitationsScanHint"
                    width: parent.width
                    visible: invitationsTab.status === "scanHint"
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    color: Theme.onSurfaceVariant
                    text: "通过名片或扫码进入时，「邀请函」列表可能为空；请使用顶部「" + Tr.t("about") + "」查看完整资料。"
                }
                ThemedText {
                    objectName: "invitationsEmpty"
                    width: parent.width
                    visible: invitationsTab.status === "empty"
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: Tr.t("activityScheduleEmpty")
                }
                ThemedText {
                    objectName: "invitationsHidden"
                    width: parent.width
                    visible: invitationsTab.status === "hidden"
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: Tr.t("activityShareFriendsOnlyHint")
                }
                ProgressRing {
                    objectName: "invitationsLoading"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 28
                    height: 28
                    visible: invitationsTab.status === "loading"
                }
                ErrorReportCard {
                    objectName: "invitationsError"
                    width: parent.width
                    visible: invitationsTab.status === "error"
                    error: visible && view.logic ? view.logic.invitationsError : null
                }
                // One card open at a time: a tap opens it, or closes it when it is the open one.
                // A long list is made a screenful at a time, so the page draws its first frame
                // before the cards below the fold exist. The rows change one by one: a card whose
                // invitation changes keeps its sheet or share open.
                Repeater {
                    id: cards
                    model: view.logic ? view.logic.invitationCards : null
                    delegate: Loader {
                        id: slot
                        required property var activity
                        required property string activityId
                        required property int index
                        width: invitationsTab.width
                        active: index < view.cardsMade
                        sourceComponent: ProfileInvitationCard {
                            width: invitationsTab.width
                            activity: slot.activity
                            viewerPosition: view.logic ? view.logic.state.viewerPosition : undefined
                            expanded: view.logic !== null
                                      && view.logic.state.selectedActivityId === slot.activityId
                            onTapped: (activityId) => view.logic.toggleSelected(activityId)
                        }
                    }
                }
                // Room for the last card, when it is the open one, above the action bar.
                Item {
                    objectName: "actionBarSpacer"
                    width: 1
                    height: view.logic && view.logic.actionBarSafeLastCardId !== ""
                            && view.logic.state.selectedActivityId === view.logic.actionBarSafeLastCardId
                            ? 96 : 0
                }
                Item { width: 1; height: 88 }
            }

            UserProfileAboutBody {
                objectName: "aboutTab"
                visible: tabs.current === 1
                x: 16
                width: parent.width - 32
                topPadding: 8
                sections: view.logic ? view.logic.aboutSections : []
            }
            // The page can always scroll far enough for the tab bar to reach the toolbar.
            Item {
                width: 1
                height: Math.max(0, scroller.height - view.toolbarHeight - tabs.height
                                    - (tabs.current === 0 ? invitationsTab.height : 0))
            }
        }
    }

    // The tab bar stays under the toolbar once the hero has scrolled away.
    Rectangle {
        id: pinnedTabs
        objectName: "userInfoPinnedTabs"
        y: view.toolbarHeight
        width: parent.width
        height: tabs.height
        color: Theme.pageBackground
        visible: scroller.visible && tabs.y - scroller.contentY <= view.toolbarHeight
        CircleTabBar {
            anchors.fill: parent
            keys: ["invitations", "about"]
            namePrefix: "userInfoPinnedTab_"
            current: tabs.current
            onSelected: (index) => { if (view.logic) view.logic.tabIndex = index }
        }
    }

    Rectangle {
        id: toolbar
        objectName: "userInfoToolbar"
        width: parent.width
        height: view.toolbarHeight
        readonly property real reveal: view.logic ? view.logic.state.titleReveal : 0
        color: Theme.withOpacity(Theme.pageBackground, scroller.visible ? reveal : 1)

        Rectangle {
            objectName: "userInfoBack"
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            radius: 20
            color: Theme.withOpacity(Theme.surfaceContainerLowest, 0.9 * (1 - toolbar.reveal))
            Accessible.role: Accessible.Button
            Icon {
                anchors.centerIn: parent
                codePoint: 0xE5C4
                color: Theme.onSurface
            }
            TapHandler { onTapped: view.backRequested() }
        }
        ThemedText {
            objectName: "userInfoTitle"
            x: 60
            width: parent.width - 120
            anchors.verticalCenter: parent.verticalCenter
            visible: toolbar.reveal >= 0.04
            opacity: 1 - (1 - toolbar.reveal) * (1 - toolbar.reveal)
            text: view.logic ? view.logic.username : ""
            textStyle: Theme.titleLarge
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Rectangle {
            objectName: "userInfoShare"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            radius: 20
            visible: view.status === "ready"
            color: Theme.withOpacity(Theme.surfaceContainerLowest, 0.9 * (1 - toolbar.reveal))
            Accessible.role: Accessible.Button
            Accessible.name: Tr.t("profileShareTooltip")
            Icon {
                anchors.centerIn: parent
                codePoint: 0xE80D
                color: Theme.onSurface
            }
            TapHandler { onTapped: if (view.logic) view.logic.share() }
        }
    }

    MutualFriendsBadge {
        anchors.right: parent.right
        anchors.rightMargin: 12
        y: view.toolbarHeight + 8
        logic: view.logic
        // Over the photos only: once the tabs are pinned it would cover them.
        visible: scroller.visible && uids.length > 0 && !pinnedTabs.visible
    }

    ProfileActionBar {
        x: 16
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        logic: view.logic
        visible: view.logic !== null && view.status === "ready" && view.logic.signedIn
                 && !view.logic.isSelf && entries.length > 0
    }
}
