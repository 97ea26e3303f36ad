import QtQuick
import Marovine

// The bottom bar: the add slot, the installed widgets and the three fixed tabs, at most five in
// view; more scroll sideways and snap to whole slots. On the Explore tab the bar is clear.
Item {
    id: rail
    objectName: "navDock"
    readonly property real barHeight: Theme.navigationBarHeight
    readonly property bool clear: RootLogic.tabIndex === RootLogic.Explore
    readonly property int visibleCount: 4 + (RootLogic.exploreNavInstalled ? 1 : 0)
                                        + (RootLogic.staysNavInstalled ? 1 : 0)
                                        + (RootLogic.fleaNavInstalled ? 1 : 0)
    property real slotWidth: scroller.slotWidth(width, visibleCount)
    Behavior on slotWidth {
        enabled: rail.width > 0
        NumberAnimation { duration: 420; easing.type: Easing.InOutCubic }
    }
    height: barHeight

    // Whether a press at this scene point is meant for a remove badge (12 px of slack).
    function nearRemoveBadge(scenePoint) {
        for (const slot of [searchSlot, staysSlot, fleaSlot]) {
            const badge = slot.badge
            if (!badge || !badge.visible)
                continue
            const p = badge.mapFromItem(null, scenePoint.x, scenePoint.y)
            if (p.x >= -12 && p.y >= -12 && p.x <= badge.width + 12 && p.y <= badge.height + 12)
                return true
        }
        return false
    }

    // The bar's elevation: a shadow in the on-surface colour that fades upwards over as many
    // pixels as the bar is raised. On the Explore tab the bar casts none.
    Rectangle {
        objectName: "navDockShadow"
        visible: !rail.clear
        anchors.bottom: parent.top
        width: parent.width
        height: Theme.navigationBarElevation
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: Theme.withOpacity(Theme.onSurface, 0.12) }
        }
    }

    // The dock's shape carries no notch: a straight top edge.
    NavDockSurface {
        objectName: "navDockBackground"
        anchors.fill: parent
        notchScale: 0
        notchRadius: 32
        color: rail.clear ? "transparent" : Theme.surface
    }

    Item {
        id: viewport
        anchors.fill: parent
        clip: true

        SlotSnapScroller {
            id: scroller
            viewportWidth: viewport.width
            contentWidth: row.width
        }
        Row {
            id: row
            objectName: "navDockRow"
            height: viewport.height
            x: width <= viewport.width ? (viewport.width - width) / 2
                                       : viewport.width - width + scroller.offset

            DockSlot {
                objectName: "nav-slot-add"
                fullWidth: rail.slotWidth
                label: Tr.t("navSlotWidgets")
                onTapped: RootLogic.openWidgetCatalogue()
                AddSlotIcon { anchors.centerIn: parent }
            }
            DockSlot {
                id: searchSlotHolder
                objectName: "nav-widget-search"
                shown: RootLogic.exploreNavInstalled
                fullWidth: rail.slotWidth
                tab: RootLogic.Explore
                label: Tr.t("search")
                DockTile {
                    anchors.centerIn: parent
                    visible: !searchSlotHolder.selected
                    codePoint: 0xe8b6
                }
                WidgetSelectedSlot {
                    id: searchSlot
                    anchors.centerIn: parent
                    visible: searchSlotHolder.selected
                    codePoint: 0xe8b6
                    card: RootLogic.SearchCard
                }
            }
            DockSlot {
                id: staysHolder
                objectName: "nav-widget-stays"
                shown: RootLogic.staysNavInstalled
                fullWidth: rail.slotWidth
                tab: RootLogic.Stays
                label: Tr.t("staysTitle")
                DockTile {
                    anchors.centerIn: parent
                    visible: !staysHolder.selected
                    codePoint: 0xefe2
                }
                WidgetSelectedSlot {
                    id: staysSlot
                    anchors.centerIn: parent
                    visible: staysHolder.selected
                    codePoint: 0xefe2
                    card: RootLogic.StaysCard
                }
            }
            DockSlot {
                id: fleaHolder
                objectName: "nav-widget-flea"
                shown: RootLogic.fleaNavInstalled
                fullWidth: rail.slotWidth
                tab: RootLogic.FleaMarket
                label: Tr.t("fleaMarketTitle")
                DockTile {
                    anchors.centerIn: parent
                    visible: !fleaHolder.selected
                    codePoint: 0xf05b
                }
                WidgetSelectedSlot {
                    id: fleaSlot
                    anchors.centerIn: parent
                    visible: fleaHolder.selected
                    codePoint: 0xf05b
                    card: RootLogic.FleaCard
                }
            }
            DockSlot {
                id: invitationsSlot
                objectName: "nav-tab-invitations"
                fullWidth: rail.slotWidth
                tab: RootLogic.Invitations
                label: Tr.t("calendar")
                DockTile {
                    anchors.centerIn: parent
                    codePoint: 0xe878
                    selected: invitationsSlot.selected
                }
            }
            DockSlot {
                id: chatSlot
                objectName: "nav-tab-chat"
                fullWidth: rail.slotWidth
                tab: RootLogic.Chat
                label: Tr.t("chat")
                Rectangle {
                    anchors.centerIn: parent
                    width: 54
                    height: 54
                    radius: 27
                    color: chatSlot.selected ? Theme.inverseSurface : Theme.surface
                    ChatBadgeIcon {
                        anchors.centerIn: parent
                        color: chatSlot.selected ? Theme.onInverseSurface : Theme.onSurface
                    }
                }
            }
            DockSlot {
                id: profileSlot
                objectName: "nav-tab-profile"
                fullWidth: rail.slotWidth
                tab: RootLogic.Profile
                label: Tr.t("profile")
                ProfileAvatar {
                    anchors.centerIn: parent
                    selected: profileSlot.selected
                }
            }
        }
        DragHandler {
            id: drag
            target: null
            yAxis.enabled: false
            enabled: row.width > viewport.width
            property real last: 0
            onActiveChanged: {
                if (active) {
                    last = 0
                } else {
                    scroller.release(centroid.velocity.x)
                }
            }
            onTranslationChanged: {
                scroller.dragBy(translation.x - last)
                last = translation.x
            }
        }
    }
}
