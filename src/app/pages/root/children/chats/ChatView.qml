import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQml.Models
import Marovine

// The chat tab: the wordmark, the mentions button and the five sub-tabs under one frosted header,
// the sub-tabs' pages side by side under it, and the scan button with its menu.
Item {
    id: view
    objectName: "chatView"
    property ChatLogic logic: null
    readonly property var labels: ["chats", "inbox", "friends", "storesTab", "activityScheduleTab"]

    Connections {
        target: RootLogic
        function onChatSubTabChanged() {
            if (view.logic) view.logic.subTab = RootLogic.chatSubTab
        }
    }

    // Every page lies under the translucent header and leaves this much free at its top: the
    // header's toolbar row (56) and its sub-tab bar (48). On a phone the header also spans the
    // system status bar above them, which makes 168 there; a desktop window has no such bar, and
    // 168 would leave an empty band of 64 px between the header and every page's first row.
    readonly property real headerHeight: 104

    // The five pages side by side: a drag or a flick moves between them and the sub-tab bar
    // follows; a tap on a label moves the pages. Two pages on each side stay built.
    ListView {
        id: body
        objectName: "chatPages"
        anchors.fill: parent
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        highlightMoveDuration: 300
        boundsBehavior: Flickable.StopAtBounds
        cacheBuffer: Math.max(0, width * 2)
        reuseItems: false
        // On the inbox its own edge flick moves between the sub-tabs, and its rows keep their drags.
        interactive: !view.logic || (!view.logic.fabMenuOpen && view.logic.subTab !== ChatLogic.Inbox)
        currentIndex: view.logic ? view.logic.subTab : 0
        onCurrentIndexChanged: if (view.logic && view.logic.subTab !== currentIndex) view.logic.subTab = currentIndex
        model: ObjectModel {
            ChatsList {
                objectName: "chatsList"
                width: body.width
                height: body.height
                logic: view.logic
                topInset: view.headerHeight
            }
            Item {
                width: body.width
                height: body.height
                InboxView {
                    objectName: "chatInbox"
                    anchors.fill: parent
                    anchors.topMargin: view.headerHeight
                    onScrolled: (delta) => { if (view.logic) view.logic.onScanFabScrollDelta(true, delta) }
                }
            }
            FriendsTabPage {
                objectName: "chatFriends"
                width: body.width
                height: body.height
                logic: view.logic
                topInset: view.headerHeight
            }
            StoresTabPage {
                objectName: "chatStores"
                width: body.width
                height: body.height
                logic: view.logic
                topInset: view.headerHeight
            }
            Item {
                width: body.width
                height: body.height
                ActivityScheduleTab {
                    objectName: "chatSchedule"
                    anchors.fill: parent
                    anchors.topMargin: view.headerHeight
                    active: view.logic !== null && view.logic.subTab === ChatLogic.Schedule
                    onScrolled: (delta) => { if (view.logic) view.logic.onScanFabScrollDelta(true, delta) }
                }
            }
        }
    }

    // The header: a frosted pane over the pages (what scrolls under it shows blurred), the
    // wordmark and the mentions button, and the sub-tab bar.
    Item {
        id: header
        objectName: "chatHeader"
        width: parent.width
        height: view.headerHeight
        clip: true

        // The blur is the pages drawn at a sixth of their size and stretched back (as the scan
        // button's glass is made): a bell of about 3 px, without a shader.
        ShaderEffectSource {
            anchors.fill: parent
            sourceItem: body
            sourceRect: Qt.rect(0, 0, header.width, header.height)
            textureSize: Qt.size(Math.max(1, Math.round(header.width / 6)),
                                 Math.max(1, Math.round(header.height / 6)))
            smooth: true
            live: true
        }
        Rectangle {
            anchors.fill: parent
            color: Theme.withOpacity(Theme.surface, 0.82)
        }

        ChatBrandTitle {
            objectName: "chatBrandTitle"
            x: 16
            y: 16
        }

        Item {
            id: mentionsButton
            objectName: "chatMentionsButton"
            readonly property int unread: view.logic ? view.logic.mentions.unreadCount : 0
            width: 48
            height: 48
            anchors.right: parent.right
            anchors.rightMargin: 8
            y: 4
            visible: view.logic !== null && view.logic.signedIn
            Accessible.role: Accessible.Button
            Accessible.name: Tr.t("chatMentionsAndReplies")
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: Theme.onSurface
                opacity: mentionsTap.pressed ? 0.12 : mentionsHover.hovered ? 0.06 : 0
            }
            Icon {
                anchors.centerIn: parent
                codePoint: 0xE0E6
                size: 24
                color: Theme.onSurface
            }
            Rectangle {
                objectName: "chatMentionsBadge"
                visible: mentionsButton.unread > 0
                x: 26
                y: 6
                width: Math.max(16, badgeText.implicitWidth + 8)
                height: 16
                radius: 8
                color: Theme.error
                Text {
                    id: badgeText
                    anchors.centerIn: parent
                    text: String(mentionsButton.unread)
                    textFormat: Text.PlainText
                    color: Theme.onError
                    font.pixelSize: 10
                }
            }
            TapHandler {
                id: mentionsTap
                onTapped: mentionsSheet.openSheet()
            }
            HoverHandler { id: mentionsHover }
            ToolTip.visible: mentionsHover.hovered
            ToolTip.delay: 800
            ToolTip.text: Tr.t("chatMentionsAndReplies")
        }

        Flickable {
            id: tabBar
            objectName: "chatSubTabs"
            x: 4
            width: parent.width - 8
            anchors.bottom: parent.bottom
            height: 48
            contentWidth: tabRow.width
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            Row {
                id: tabRow
                height: tabBar.height
                Repeater {
                    model: view.labels
                    delegate: Item {
                        objectName: "chatSubTab" + index
                        required property int index
                        required property string modelData
                        readonly property bool selected: view.logic && view.logic.subTab === index
                        width: label.implicitWidth + (index === 1 && countBadge.visible ? 21 : 0) + 24
                        height: tabRow.height
                        Row {
                            anchors.centerIn: parent
                            spacing: 4
                            ThemedText {
                                id: label
                                text: Tr.t(modelData)
                                textStyle: Theme.titleSmall
                                color: parent.parent.selected ? Theme.onSurface : Theme.onSurfaceVariant
                            }
                            Rectangle {
                                id: countBadge
                                objectName: "inboxCount"
                                visible: index === 1 && view.logic !== null && view.logic.inboxBadgeShown
                                width: 17
                                height: 17
                                radius: 10
                                color: "#F44336"
                                anchors.verticalCenter: label.verticalCenter
                                Text {
                                    anchors.centerIn: parent
                                    text: view.logic ? String(view.logic.inboxCount) : ""
                                    textFormat: Text.PlainText
                                    color: "white"
                                    font.pixelSize: 10
                                }
                            }
                        }
                        Rectangle {
                            visible: parent.selected
                            width: 6
                            height: 6
                            radius: 3
                            color: Theme.onSurface
                            anchors.horizontalCenter: parent.horizontalCenter
                            anchors.bottom: parent.bottom
                            anchors.bottomMargin: 4
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: if (view.logic) view.logic.subTab = index
                        }
                    }
                }
            }
        }
    }

    MentionsSheet {
        id: mentionsSheet
        mentions: view.logic ? view.logic.mentions : null
    }

    Connections {
        target: RootLogic
        function onTabIndexChanged() { if (view.logic) view.logic.rootTabChanged() }
    }
    Component.onCompleted: Qt.callLater(function() { if (view.logic) view.logic.firstFrameShown() })

    // Over the whole tab while the menu is open: a tap outside the options closes it.
    MouseArea {
        objectName: "chatFabMenuScrim"
        anchors.fill: parent
        visible: view.logic !== null && view.logic.fabMenuOpen
        onClicked: view.logic.closeFabMenu()
    }
    // The root's dock lies over the tab's foot, above the tab: its strip of the window is covered
    // from the window's top layer, so that a tap on the dock too only closes the menu.
    MouseArea {
        objectName: "chatFabMenuDockScrim"
        parent: T.Overlay.overlay
        anchors.left: parent ? parent.left : undefined
        anchors.right: parent ? parent.right : undefined
        anchors.bottom: parent ? parent.bottom : undefined
        height: Theme.navigationBarHeight
        visible: view.visible && view.logic !== null && view.logic.fabMenuOpen
        onClicked: view.logic.closeFabMenu()
    }

    // The menu's options, flying out of the scan button: scan above it, people to its left,
    // places to its right.
    Repeater {
        model: [
            { key: "chat-fab-menu-scan", label: "fabMenuScan", glyph: 0xEA4D, dx: 0, dy: -86, hero: "" },
            { key: "chat-fab-menu-people", label: "fabMenuSearchPeople", glyph: 0xF3CE, dx: -86, dy: 0,
              hero: "messages-search-user-fab" },
            { key: "chat-fab-menu-places", label: "fabMenuSearchPlaces", glyph: 0xF3CA, dx: 86, dy: 0,
              hero: "messages-search-store-fab" }
        ]
        delegate: Rectangle {
            id: option
            required property var modelData
            readonly property real v: view.logic !== null && view.logic.fabMenuOpen ? 1 : 0
            property real shown: v
            Behavior on shown {
                enabled: !Theme.reduceMotion
                NumberAnimation { duration: shown < option.v ? 250 : 200; easing.type: shown < option.v ? Easing.OutCubic : Easing.InCubic }
            }
            objectName: modelData.key
            width: 56
            height: 56
            radius: 16
            x: scanFab.x + 42 + modelData.dx * shown - width / 2
            y: scanFab.y + 42 + modelData.dy * shown - height / 2
            visible: shown > 0.001
            // In flight to a search page's bar and back, the shuttle stands in for it.
            opacity: heroFlight.option === option ? 0 : shown
            scale: 0.4 + 0.6 * shown
            color: Theme.primaryContainer
            Accessible.role: Accessible.Button
            Accessible.name: Tr.t(modelData.label)
            // Raised as a floating button is (elevation 3): a soft shadow under it.
            SoftShadow {
                z: -1
                y: 2
                width: option.width
                height: option.height
                sigma: 3
                Rectangle {
                    width: option.width
                    height: option.height
                    radius: option.radius
                    color: Theme.withOpacity(Theme.shadow, 0.2)
                }
            }
            Icon {
                anchors.centerIn: parent
                codePoint: option.modelData.glyph
                size: 24
                color: Theme.onPrimaryContainer
            }
            HoverHandler { id: optionHover }
            ToolTip.visible: optionHover.hovered
            ToolTip.delay: 800
            ToolTip.text: Tr.t(modelData.label)
            MouseArea {
                anchors.fill: parent
                // A tap while the option still flies out is taken and does nothing; once fully
                // open, one action per opening.
                enabled: view.logic !== null && view.logic.fabMenuOpen
                onClicked: {
                    if (option.shown < 0.999 || view.menuDispatched) return
                    view.menuDispatched = true
                    if (option.modelData.key === "chat-fab-menu-scan") view.logic.openScan()
                    else if (option.modelData.key === "chat-fab-menu-people") view.logic.openSearchPeople()
                    else view.logic.openSearchPlaces()
                    // The search page is on screen now: the option flies into its bar.
                    if (option.modelData.hero !== "")
                        heroFlight.launch(option, option.modelData.hero, option.modelData.glyph)
                }
            }
        }
    }
    property bool menuDispatched: false
    Connections {
        target: view.logic
        function onFabMenuOpenChanged() {
            if (view.logic.fabMenuOpen) view.menuDispatched = false
            else heroFlight.comeBack()
        }
    }
    FabMenuHeroFlight {
        id: heroFlight
        // Over the whole window, above the pages: the search page is a sibling of the root page.
        parent: view.Window.window ? view.Window.window.contentItem : null
    }

    GlassRoundFab {
        id: scanFab
        objectName: "chatScanFab"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        // The root's dock lies over the tab's foot.
        anchors.bottomMargin: Theme.navigationBarHeight + 26
        backdrop: body
        visible: view.logic !== null && view.logic.signedIn
        shown: view.logic !== null && view.logic.scanFabVisible
        codePoint: view.logic !== null && view.logic.fabMenuOpen ? 0xE5CD : 0xF437
        accessibleName: Tr.t(view.logic !== null && view.logic.fabMenuOpen ? "fabMenuClose" : "addFriendScanTip")
        onClicked: view.logic.toggleFabMenu()
    }
}
