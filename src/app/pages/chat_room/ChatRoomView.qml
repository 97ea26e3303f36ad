import QtQuick
import QtQuick.Controls.Basic as Basic
import Marovine

// One room: the top bar (title and bell, or the selected message's actions), the pinned banner,
// the messages (newest at the bottom, older pages read while scrolling up), the jump-back chip
// and the composer. Everything it shows comes from the controller, and every action goes to it.
// Picture files dropped on the room are offered for sending; Escape closes the composer's panel,
// then the selection, then the room.
Item {
    id: view
    objectName: "chatRoomView"
    property ChatRoomLogic logic: null
    signal backRequested
    // Where the list stood before a jump that offers the way back.
    property real jumpOrigin: NaN
    focus: true

    function stepBack() {
        if (!logic) return
        if (logic.composer.menuIndex !== 0) logic.composer.closePanels()
        else if (logic.actions.selectedMessageId !== "") logic.actions.clearMessageSelection()
        else backRequested()
    }
    Keys.onEscapePressed: event => { view.stepBack(); event.accepted = true }

    DropArea {
        objectName: "chatRoomDrop"
        anchors.fill: parent
        z: 10
        onEntered: drag => drag.accepted = drag.hasUrls
        onDropped: drop => {
            if (view.logic && drop.hasUrls && view.logic.images.offerDroppedUrls(drop.urls))
                drop.acceptProposedAction()
        }
    }

    component MenuEntry: Basic.MenuItem {
        id: entry
        contentItem: ThemedText { text: entry.text; leftPadding: 8 }
        background: Rectangle { color: entry.highlighted ? Theme.surfaceContainerHighest : "transparent" }
    }

    Connections {
        target: view.logic ? view.logic.timeline : null
        function onScrollToLatestRequested() { list.positionViewAtBeginning() }
        function onScrollToIndexRequested(index, rememberOrigin) {
            if (rememberOrigin) view.jumpOrigin = list.contentY
            list.positionViewAtIndex(index, ListView.Center)
        }
        function onReturnToOriginRequested() {
            if (!isNaN(view.jumpOrigin)) list.contentY = view.jumpOrigin
            view.jumpOrigin = NaN
        }
    }
    Connections {
        target: view.logic
        function onCloseRequested() { view.backRequested() }
    }

    // A tap that no control takes drops the selection and closes the composer's panel.
    MouseArea {
        anchors.fill: parent
        onClicked: {
            if (!view.logic) return
            view.logic.actions.clearMessageSelection()
            view.logic.composer.closePanels()
        }
    }

    Rectangle {
        id: topBar
        objectName: "chatRoomTopBar"
        width: parent.width
        height: 56
        color: Theme.surface
        z: 2

        Basic.ToolButton {
            id: back
            objectName: "chatRoomBack"
            width: 48; height: 48
            anchors.verticalCenter: parent.verticalCenter
            x: 4
            background: null
            contentItem: Icon { codePoint: 0xe5c4; color: Theme.onSurface }
            onClicked: view.backRequested()
        }
        Item {
            id: titleSlot
            anchors.left: back.right
            anchors.right: menuButton.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            clip: true
            readonly property bool selecting: view.logic && view.logic.actions.selectedMessageId !== ""

            Row {
                id: titleRow
                objectName: "chatRoomTitle"
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                x: titleSlot.selecting ? -width * 1.15 : 0
                opacity: titleSlot.selecting ? 0 : 1
                Behavior on x { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(Math.max(titleText.implicitWidth, subtitleText.implicitWidth),
                                    titleSlot.width - 56)
                    TapHandler {
                        onTapped: if (view.logic) view.logic.actions.openRoomInfo()
                    }
                    ThemedText {
                        id: titleText
                        objectName: "chatRoomTitleText"
                        width: parent.width
                        text: view.logic ? view.logic.title : ""
                        textStyle: Theme.titleMedium
                        elide: Text.ElideRight
                    }
                    ThemedText {
                        id: subtitleText
                        width: parent.width
                        visible: text !== ""
                        text: view.logic ? view.logic.subtitle : ""
                        textStyle: Theme.bodySmall
                        color: Theme.onSurfaceVariant
                        elide: Text.ElideRight
                    }
                }
                Basic.ToolButton {
                    objectName: "chatRoomBell"
                    width: 40; height: 40
                    anchors.verticalCenter: parent.verticalCenter
                    background: null
                    contentItem: Icon {
                        codePoint: view.logic && view.logic.settings.muted ? 0xe7f6 : 0xe7f4
                        size: 20
                        color: Theme.onSurfaceVariant
                    }
                    onClicked: view.logic.settings.muted ? view.logic.settings.unmute()
                                                      : view.logic.settings.openMuteSheet()
                }
            }
            MessageActionBar {
                anchors.verticalCenter: parent.verticalCenter
                logic: view.logic
                x: titleSlot.selecting ? 0 : titleSlot.width * 1.15
                Behavior on x { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }
                enabled: titleSlot.selecting
            }
        }
        Basic.ToolButton {
            id: menuButton
            objectName: "chatRoomMenuButton"
            width: 48; height: 48
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            background: null
            contentItem: Icon { codePoint: 0xe5d4; color: Theme.onSurface }
            onClicked: menu.open()
            Basic.Menu {
                id: menu
                objectName: "chatRoomMenu"
                y: parent.height
                background: Rectangle { implicitWidth: 200; color: Theme.surfaceContainer; radius: 8 }
                MenuEntry {
                    objectName: "chatRoomMenuClear"
                    text: Tr.t("clearChatHistory")
                    onTriggered: view.logic.settings.clearChatHistory()
                }
                MenuEntry {
                    objectName: "chatRoomMenuMute"
                    text: view.logic ? view.logic.settings.muteMenuText : ""
                    onTriggered: view.logic.settings.muted ? view.logic.settings.unmute()
                                                           : view.logic.settings.openMuteSheet()
                }
                MenuEntry {
                    objectName: "chatRoomMenuBlock"
                    text: Tr.t("block")
                    onTriggered: view.logic.settings.blockRoom()
                }
            }
        }
    }

    PinnedBar {
        id: pinnedBar
        anchors.top: topBar.bottom
        width: parent.width
        logic: view.logic
        z: 1
    }

    ListView {
        id: list
        objectName: "messageList"
        anchors.top: pinnedBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: composer.top
        clip: true
        model: view.logic ? view.logic.timeline.messages : null
        verticalLayoutDirection: ListView.BottomToTop
        spacing: 8
        reuseItems: true
        cacheBuffer: 600
        topMargin: 8
        bottomMargin: 8
        delegate: MessageRow {
            width: list.width
            logic: view.logic
        }
        // The older end is at the top: reading the page before the oldest loaded one when the
        // member comes near it.
        onContentYChanged: {
            const timeline = view.logic ? view.logic.timeline : null
            if (timeline && timeline.hasOlder && !timeline.loadingOlder
                    && contentHeight > height && contentY - originY < 400)
                timeline.loadOlder()
        }
    }

    Rectangle {
        objectName: "chatJumpBack"
        visible: view.logic && view.logic.timeline.jumpBackVisible
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: composer.top
        anchors.bottomMargin: 80
        width: jumpRow.implicitWidth + 24
        height: 36
        radius: 24
        color: Theme.surfaceContainerHigh
        z: 3
        Row {
            id: jumpRow
            anchors.centerIn: parent
            spacing: 6
            Icon { codePoint: 0xe166; size: 18; color: Theme.onSurface; anchors.verticalCenter: parent.verticalCenter }
            ThemedText { text: Tr.t("chatJumpBack"); anchors.verticalCenter: parent.verticalCenter }
        }
        MouseArea { anchors.fill: parent; onClicked: view.logic.timeline.returnToJumpOrigin() }
    }

    ChatComposer {
        id: composer
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        logic: view.logic
    }
}
