import QtQuick
import QtQuick.Controls.Basic as Basic
import Qt.labs.qmlmodels
import Marovine

// One room: the top bar (title and bell, or the selected message's actions), the pinned banner,
// the messages (newest at the bottom, older pages read while scrolling up), the jump-back chip
// and the composer. Everything it shows comes from the controller, and every action goes to it.
// Picture files dropped on the room are offered for sending; Escape closes the search, else the
// composer's panel, then the selection, then the room. While the member searches, the bar holds
// the search and the room cannot be left by going back: back closes the search first.
Item {
    id: view
    objectName: "chatRoomView"
    property ChatRoomLogic logic: null
    signal backRequested
    // Where the list stood before a jump that offers the way back.
    property real jumpOrigin: NaN
    focus: true

    readonly property bool searching: logic !== null && logic.search.isSearching
    function stepBack() {
        if (!logic) return
        if (searching) logic.search.exitSearch()
        else if (logic.composer.menuIndex !== 0) logic.composer.closePanels()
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
            view.centreRow(index, rememberOrigin)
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

    // A jump brings its row to the middle: one eased scroll, then, a moment later, one step
    // without motion for rows whose height changed meanwhile (a picture that loaded) or that
    // were never measured. A row already within 8 px of the middle is not scrolled, and leaves
    // nothing to go back to.
    readonly property real jumpNearCentre: 8
    property int jumpIndex: -1
    // The built row nearest to row `index` (the newer side first), to measure from; -1 when none
    // is.
    function builtIndexNear(index) {
        for (let k = Math.min(index, list.count) - 1; k >= 0; --k) {
            if (list.itemAtIndex(k)) return k
        }
        for (let k = index + 1; k < list.count; ++k) {
            if (list.itemAtIndex(k)) return k
        }
        return -1
    }
    // Where the list stands with row `index` in its middle: from the row itself when it is
    // built, else from the heights the rows reported to the room, counted from a built row
    // (rows stand newest at the bottom, each one its extent above the newer one).
    function centredContentY(index) {
        let top = 0
        let height = 0
        const item = list.itemAtIndex(index)
        if (item) {
            top = item.y
            height = item.height
        } else {
            const shown = view.builtIndexNear(index)
            const anchor = shown >= 0 ? list.itemAtIndex(shown) : null
            if (!anchor || !view.logic) {
                // Nothing to measure from: where the list itself would put the row.
                const from = list.contentY
                list.positionViewAtIndex(index, ListView.Center)
                const centred = list.contentY
                list.contentY = from
                return centred
            }
            const timeline = view.logic.timeline
            const from = timeline.estimatedOffsetForIndex(index)
            height = timeline.estimatedOffsetForIndex(index + 1) - from - list.spacing
            const bottom = anchor.y + anchor.height - (from - timeline.estimatedOffsetForIndex(shown))
            top = bottom - height
        }
        const lowest = list.originY - list.topMargin
        const highest = Math.max(lowest, list.originY + list.contentHeight + list.bottomMargin - list.height)
        return Math.min(highest, Math.max(lowest, top + height / 2 - list.height / 2))
    }
    function centreRow(index, rememberOrigin) {
        if (index < 0) return
        jumpScroll.stop()
        const target = centredContentY(index)
        if (Math.abs(target - list.contentY) < view.jumpNearCentre) return
        if (rememberOrigin && view.logic) {
            view.jumpOrigin = list.contentY
            view.logic.timeline.armJumpBack()
        }
        view.jumpIndex = index
        if (Theme.reduceMotion) {
            list.contentY = target
            return
        }
        jumpScroll.to = target
        jumpScroll.start()
    }
    SequentialAnimation {
        id: jumpScroll
        property alias to: jumpEase.to
        NumberAnimation {
            id: jumpEase
            objectName: "chatJumpScroll"
            target: list
            property: "contentY"
            duration: 260
            easing.type: Easing.OutQuint
        }
        PauseAnimation { duration: 120 }
        ScriptAction {
            script: if (view.jumpIndex >= 0 && view.jumpIndex < list.count)
                        list.positionViewAtIndex(view.jumpIndex, ListView.Center)
        }
    }
    Connections {
        target: view.logic ? view.logic.search : null
        function onFocusRequested(searchField) {
            if (searchField) searchBar.focusField()
            else view.forceActiveFocus()
        }
    }

    // A tap that no control takes drops the selection, closes the composer's panel and takes
    // the focus from the composer.
    function backgroundTapped() {
        // While searching the selection and the panels stay as the search left them.
        if (view.searching) return
        view.forceActiveFocus()
        if (!view.logic) return
        view.logic.actions.clearMessageSelection()
        view.logic.composer.closePanels()
    }
    MouseArea {
        anchors.fill: parent
        onClicked: view.backgroundTapped()
    }

    Rectangle {
        id: topBar
        objectName: "chatRoomTopBar"
        width: parent.width
        height: 56
        color: "transparent"
        z: 2

        // The messages pass under the bar, seen through a blur of sigma 3. Qt 6.4 has no
        // MultiEffect and the software renderer runs no shaders, so the app's one blur draws the
        // list small and stretches it back.
        BackdropBlur {
            id: topBarBlur
            objectName: "chatRoomTopBarBlur"
            anchors.fill: parent
            backdrop: list
            sigma: 3
            overList: true
        }
        Rectangle {
            anchors.fill: parent
            // Without the blur the rows under the bar would read through it.
            color: Theme.withOpacity(Theme.surface, topBarBlur.drawn ? 0.82 : 0.94)
        }

        Basic.ToolButton {
            id: back
            objectName: "chatRoomBack"
            width: 48; height: 48
            anchors.verticalCenter: parent.verticalCenter
            x: 4
            background: null
            contentItem: Icon { codePoint: 0xe5c4; color: Theme.onSurface }
            // Qt's own catalogue words "Back" in the desktop's language.
            Basic.ToolTip.visible: hovered
            Basic.ToolTip.delay: 800
            Basic.ToolTip.text: qsTranslate("QShortcut", "Back")
            onClicked: view.searching ? view.logic.search.exitSearch() : view.backRequested()
        }
        Item {
            id: titleSlot
            anchors.left: back.right
            anchors.right: view.searching ? parent.right : menuButton.left
            anchors.rightMargin: view.searching ? 4 : 0
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            clip: true
            // The search wins over a selection.
            readonly property bool selecting: view.logic && view.logic.actions.selectedMessageId !== ""
                                              && !view.searching
            readonly property bool titled: !selecting && !view.searching

            Row {
                id: titleRow
                objectName: "chatRoomTitle"
                readonly property ChatRoomTitle bar: view.logic ? view.logic.titleBar : null
                readonly property int state: bar ? bar.state : ChatRoomTitle.Loading
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                x: titleSlot.titled ? 0 : -width * 1.15
                opacity: titleSlot.titled ? 1 : 0
                Behavior on x { enabled: !Theme.reduceMotion; NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }

                // While the peer is read; when it cannot be read; when it is gone. An activity's
                // title keeps an empty place until its first read.
                Basic.BusyIndicator {
                    objectName: "chatRoomTitleLoading"
                    visible: titleRow.state === ChatRoomTitle.Loading && view.logic !== null
                             && view.logic.roomKind === ChatRoomLogic.DirectRoom
                    width: 32; height: 32
                    anchors.verticalCenter: parent.verticalCenter
                }
                // Made only when the peer cannot be read: the card reports the failure as it starts.
                // The full card (not the sheet's compact one), drawn as a small square and scaled
                // to the bar's height: a card as wide as the screen cannot stand in a 56 px bar.
                // The card keeps its own size (the slot does not size it), so its wrapped text
                // and its scale settle at once.
                Item {
                    objectName: "chatRoomTitleError"
                    readonly property Item card: titleError.item
                    visible: titleError.active
                    width: card ? Math.min(titleSlot.width - 50, card.implicitWidth * card.scale) : 0
                    height: 48
                    anchors.verticalCenter: parent.verticalCenter
                    clip: true
                    Loader {
                        id: titleError
                        active: titleRow.state === ChatRoomTitle.Failed
                        sourceComponent: ErrorReportCard {
                            compact: false
                            error: titleRow.bar ? titleRow.bar.errorText : ""
                            screenWidth: 96
                            width: implicitWidth
                            height: implicitHeight
                            scale: implicitHeight > 0 ? Math.min(1, 48 / implicitHeight) : 1
                            transformOrigin: Item.TopLeft
                        }
                    }
                }
                Item {
                    id: titlePicture
                    objectName: "chatRoomTitlePicture"
                    visible: titleRow.state === ChatRoomTitle.Ready
                    width: 42; height: 42
                    anchors.verticalCenter: parent.verticalCenter
                    readonly property int kind: view.logic ? view.logic.roomKind : 0
                    PersonNetworkPhoto {
                        objectName: "chatRoomPeerPhoto"
                        visible: titlePicture.kind === ChatRoomLogic.DirectRoom
                        side: 42
                        photoUrl: titleRow.bar ? titleRow.bar.pictureUrl : ""
                    }
                    ColorfulContainer {
                        objectName: "chatRoomActivityIcon"
                        visible: titlePicture.kind === ChatRoomLogic.ActivityRoom
                        anchors.fill: parent
                        plain: titleRow.bar !== null && titleRow.bar.ended
                        DescribeIcon {
                            x: 6; y: 6
                            size: 30
                            borderless: true
                            tag: titleRow.bar ? titleRow.bar.activityIcon : ""
                            color: titleRow.bar && titleRow.bar.ended
                                   ? Theme.withOpacity(Theme.onSurface, 0.2) : Theme.onTertiaryContainer
                        }
                    }
                    PresenceLogoAvatar {
                        objectName: "chatRoomVenueLogo"
                        visible: titlePicture.kind === ChatRoomLogic.VenueRoom
                        size: 42
                        radius: 10
                        backdrop: Theme.surface
                        url: titleRow.bar ? titleRow.bar.pictureUrl : ""
                    }
                    TapHandler { onTapped: titleRow.bar.open() }
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: titleRow.state === ChatRoomTitle.Ready || titleRow.state === ChatRoomTitle.Missing
                    width: Math.min(Math.max(titleText.implicitWidth, subtitleText.implicitWidth),
                                    titleSlot.width - 56 - 50)
                    TapHandler {
                        onTapped: titleRow.bar.open()
                    }
                    ThemedText {
                        id: titleText
                        objectName: "chatRoomTitleText"
                        width: parent.width
                        text: titleRow.bar ? titleRow.bar.title : ""
                        textStyle: Theme.titleMedium
                        elide: Text.ElideRight
                    }
                    ThemedText {
                        id: subtitleText
                        objectName: "chatRoomSubtitleText"
                        width: parent.width
                        visible: text.trim() !== ""
                        text: titleRow.bar ? titleRow.bar.subtitle : ""
                        textStyle: Theme.bodySmall
                        color: Theme.onSurfaceVariant
                        elide: Text.ElideRight
                    }
                }
                Basic.ToolButton {
                    objectName: "chatRoomBell"
                    visible: titleRow.bar !== null && titleRow.bar.showBell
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
                // As the search bar: only a selection starting or ending slides it.
                property real shown: titleSlot.selecting ? 1 : 0
                Behavior on shown { enabled: !Theme.reduceMotion; NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }
                x: (1 - shown) * titleSlot.width * 1.15
                enabled: titleSlot.selecting
            }
            SearchBar {
                id: searchBar
                width: titleSlot.width
                height: titleSlot.height
                search: view.logic ? view.logic.search : null
                // Only opening and closing the search slide the bar; the title's width settling as
                // the room opens moves it at once, never sweeping it over the title.
                property real shown: view.searching ? 1 : 0
                Behavior on shown { enabled: !Theme.reduceMotion; NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }
                x: (1 - shown) * titleSlot.width * 1.15
                visible: x < titleSlot.width
                enabled: view.searching
            }
        }
        Basic.ToolButton {
            id: menuButton
            objectName: "chatRoomMenuButton"
            visible: !view.searching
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
                    objectName: "chatRoomMenuSearch"
                    text: Tr.t("search")
                    onTriggered: view.logic.search.enterSearch()
                }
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
                MenuEntry {
                    objectName: "chatRoomMenuReport"
                    text: Tr.t("flag")
                    onTriggered: view.logic.settings.report()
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
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: composer.top
        clip: true
        model: view.logic ? view.logic.timeline.messages : null
        verticalLayoutDirection: ListView.BottomToTop
        spacing: 8
        reuseItems: true
        cacheBuffer: 600
        topMargin: topBar.height + pinnedBar.height + 8
        bottomMargin: 8
        // The newest end (the bottom) is in sight, or nearly: a text sent now flies to its row.
        readonly property real newestDistance: Math.max(0, originY + contentHeight + bottomMargin - height - contentY)
        readonly property bool nearNewest: newestDistance <= 120
        // Picture rows apart from the others: the list reuses a row that scrolled out for one of
        // the same kind, so a row keeps its bubble instead of making another (a picture's cells,
        // corner masks and images, or a text's frame) on every reuse.
        delegate: DelegateChooser {
            role: "type"
            DelegateChoice {
                roleValue: "image"
                MessageRow { width: list.width; logic: view.logic }
            }
            DelegateChoice {
                MessageRow { width: list.width; logic: view.logic }
            }
        }
        // The list covers the room: a tap on it where no message is is a tap on the background.
        // The point is taken into the rows' own coordinates as it is, whichever item the handler
        // ends up on (a Flickable may move its children into the content).
        TapHandler {
            id: listTap
            onTapped: eventPoint => {
                const at = listTap.parent.mapToItem(list.contentItem, eventPoint.position)
                if (!list.itemAt(at.x, at.y)) view.backgroundTapped()
            }
        }
        // The older end is at the top: reading the page before the oldest loaded one when the
        // member comes near it.
        property real lastContentY: 0
        onContentYChanged: {
            // The voice pad steps aside while the member scrolls back through older messages
            // (up, towards a smaller contentY) and returns when they scroll towards the newer.
            // The list springing back from past one of its ends is no scroll of the member's.
            if (moving && view.logic && contentY !== lastContentY && verticalOvershoot === 0)
                view.logic.voice.listScrolled(contentY < lastContentY)
            lastContentY = contentY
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
        // Over everything, the recording display included.
        z: 6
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
        nearNewest: list.nearNewest
    }

    // The bubble of a message's row while the row is built (rows in the reuse pool are hidden).
    function bubbleOf(messageId) {
        const rows = list.contentItem.children
        for (let i = 0; i < rows.length; ++i) {
            const row = rows[i]
            if (row.visible && row.objectName === "messageRow_" + messageId) return row.flightBubble()
        }
        return null
    }
    // The text just sent flies over the list and the composer to its row.
    Loader {
        objectName: "sendFlightLayer"
        anchors.fill: parent
        z: 3
        active: view.logic !== null && view.logic.composer.sendFlight.serial !== undefined
        sourceComponent: ChatSendFlightOverlay {
            flight: view.logic.composer.sendFlight
            findTarget: view.bubbleOf
            onDone: view.logic.composer.clearSendFlight()
        }
    }

    // Voice mode's hold pad floats over the messages above the composer; out of voice mode (or
    // while the member scrolls) it slides down out of sight.
    VoicePad {
        id: voicePad
        readonly property bool shown: view.logic !== null && view.logic.voice.voiceMode
                                      && view.logic.voice.voicePadVisible
        voice: view.logic ? view.logic.voice : null
        backdrop: list
        visible: shown || y < composer.y
        z: 4
        anchors.horizontalCenter: parent.horizontalCenter
        // 8 over the composer and the window's bottom safe-area inset, which is none on a
        // desktop window.
        y: shown ? composer.y - height - 8 : composer.y + 2 * height
        Behavior on y {
            enabled: !Theme.reduceMotion
            NumberAnimation { duration: 100 }
        }
    }

    RecordingDisplay {
        visible: view.logic !== null && view.logic.voice.isRecording
        anchors.centerIn: parent
        z: 5
        seconds: composer.recordingSeconds
        backdrop: list
        screenSide: Math.min(view.width, view.height)
    }
}
