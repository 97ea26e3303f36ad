import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Marovine

// The chat tab: the brand title and the five sub-tabs under one header, and the selected
// sub-tab's body below it.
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

    Rectangle {
        id: header
        width: parent.width
        height: 104
        color: Theme.surface
        z: 1

        ThemedText {
            objectName: "chatBrandTitle"
            x: 16
            y: 12
            text: "Marovine"
            textStyle: Theme.titleLarge
            font.weight: Font.Bold
            Accessible.name: "Marovine"
        }

        Row {
            id: tabBar
            objectName: "chatSubTabs"
            x: 4
            anchors.bottom: parent.bottom
            height: 48
            Repeater {
                model: view.labels
                delegate: Item {
                    objectName: "chatSubTab" + index
                    required property int index
                    required property string modelData
                    readonly property bool selected: view.logic && view.logic.subTab === index
                    width: label.implicitWidth + 24
                    height: tabBar.height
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
                            objectName: "inboxCount"
                            visible: index === 1 && view.logic && view.logic.subTab !== 1
                                     && view.logic.inboxCount > 0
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

    StackLayout {
        id: body
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        currentIndex: view.logic ? view.logic.subTab : 0

        ChatsList {
            objectName: "chatsList"
            logic: view.logic
        }
        InboxView {
            objectName: "chatInbox"
        }
        Item {}
        Item {}
        ActivityScheduleTab {
            objectName: "chatSchedule"
            active: view.logic !== null && view.logic.subTab === ChatLogic.Schedule
        }
    }

    // Over the whole tab while the menu is open: a tap outside the options closes it.
    MouseArea {
        objectName: "chatFabMenuScrim"
        anchors.fill: parent
        visible: view.logic !== null && view.logic.fabMenuOpen
        onClicked: view.logic.closeFabMenu()
    }

    // The menu's options, flying out of the scan button: scan above it, people to its left,
    // places to its right.
    Repeater {
        model: [
            { key: "chat-fab-menu-scan", label: "fabMenuScan", glyph: 0xEA4D, dx: 0, dy: -86 },
            { key: "chat-fab-menu-people", label: "fabMenuSearchPeople", glyph: 0xF3CE, dx: -86, dy: 0 },
            { key: "chat-fab-menu-places", label: "fabMenuSearchPlaces", glyph: 0xF3CA, dx: 86, dy: 0 }
        ]
        delegate: Rectangle {
            id: option
            required property var modelData
            readonly property real v: view.logic !== null && view.logic.fabMenuOpen ? 1 : 0
            property real shown: v
            Behavior on shown { NumberAnimation { duration: shown < option.v ? 250 : 200; easing.type: shown < option.v ? Easing.OutCubic : Easing.InCubic } }
            objectName: modelData.key
            width: 56
            height: 56
            radius: 16
            x: scanFab.x + 42 + modelData.dx * shown - width / 2
            y: scanFab.y + 42 + modelData.dy * shown - height / 2
            visible: shown > 0.001
            opacity: shown
            scale: 0.4 + 0.6 * shown
            color: Theme.primaryContainer
            Accessible.role: Accessible.Button
            Accessible.name: Tr.t(modelData.label)
            Icon {
                anchors.centerIn: parent
                codePoint: option.modelData.glyph
                size: 24
                color: Theme.onPrimaryContainer
            }
            MouseArea {
                anchors.fill: parent
                // Only once fully open, and one action per opening.
                enabled: option.shown >= 0.999
                onClicked: {
                    if (view.menuDispatched) return
                    view.menuDispatched = true
                    if (option.modelData.key === "chat-fab-menu-scan") view.logic.openScan()
                    else if (option.modelData.key === "chat-fab-menu-people") view.logic.openSearchPeople()
                    else view.logic.openSearchPlaces()
                }
            }
        }
    }
    property bool menuDispatched: false
    Connections {
        target: view.logic
        function onFabMenuOpenChanged() { if (view.logic.fabMenuOpen) view.menuDispatched = false }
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
        codePoint: view.logic !== null && view.logic.fabMenuOpen ? 0xE5CD : 0xF437
        accessibleName: Tr.t(view.logic !== null && view.logic.fabMenuOpen ? "fabMenuClose" : "addFriendScanTip")
        onClicked: view.logic.toggleFabMenu()
    }

    ForcedUpdateSheet {
        objectName: "forcedUpdate"
        anchors.fill: parent
        z: 10
        logic: view.logic
    }
}
