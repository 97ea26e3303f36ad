import QtQuick
import QtQuick.Controls.Basic
import Marovine

// The member's chats: a row per room, pinned rooms first, then the latest activity first.
Item {
    id: list
    property ChatLogic logic: null
    readonly property var model: logic ? logic.chats : null

    // Free space at the top, under the chat tab's header.
    property real topInset: 0

    ListView {
        id: rooms
        objectName: "chatsRooms"
        anchors.fill: parent
        clip: true
        model: list.model
        visible: list.logic !== null && list.logic.signedIn
        // A scroll of the list moves the scan button.
        property real lastY: 0
        onContentYChanged: {
            if (moving && list.logic) list.logic.onScanFabScrollDelta(true, contentY - lastY)
            lastY = contentY
        }
        header: Column {
            width: rooms.width
            Item { width: 1; height: list.topInset + 12 }
            // A newer version is out: offered above the rooms.
            Rectangle {
                objectName: "updateBanner"
                width: parent.width
                height: visible ? 64 : 0
                visible: list.logic !== null && list.logic.hasNewVersion
                color: Qt.rgba(0, 0, 0, 0.12)
                ThemedText {
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.right: updateButton.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: Tr.t("newVersionAvailable")
                    textStyle: Theme.bodyLarge
                    elide: Text.ElideRight
                }
                SheetTextButton {
                    id: updateButton
                    objectName: "updateBannerButton"
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: Tr.t("update")
                    onClicked: list.logic.downloadApp()
                }
            }
            // A heading shows only over something: the strip's while it holds people, the rooms'
            // while there are rooms (or the error card in their place).
            ThemedText {
                objectName: "friendsWithActivityHeading"
                x: 16
                width: parent.width - 32
                visible: !strip.empty
                text: Tr.t("friendsWithActivity")
                textStyle: Theme.labelMedium
                color: Theme.onSurfaceVariant
            }
            Item { width: 1; height: 8; visible: !strip.empty }
            FriendsWithActivityStrip {
                id: strip
                width: parent.width
                source: list.logic ? list.logic.friendsWithActivity : null
                onPersonTapped: uid => list.logic.friends.openProfile(uid)
            }
            Item {
                objectName: "chatsWithFriendsHeading"
                width: parent.width
                height: visible ? 36 : 0
                visible: list.model !== null
                         && (list.model.errorText !== "" || (list.model.loaded && list.model.count > 0))
                ThemedText {
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: Tr.t("chatsWithFriends")
                    textStyle: Theme.labelMedium
                    color: Theme.onSurfaceVariant
                }
            }
        }
        footer: Item {
            width: rooms.width
            height: placeholder.visible || failure.active ? placeholder.implicitHeight + 8 : 8
            SubTabPlaceholder {
                id: placeholder
                objectName: list.model && !list.model.loaded ? "chatsLoading" : "chatsEmpty"
                width: parent.width
                height: implicitHeight
                visible: list.model !== null && list.model.errorText === ""
                         && (!list.model.loaded || list.model.count === 0)
                loading: list.model !== null && !list.model.loaded
                text: Tr.t("noConversationCurrently")
            }
            // Made only on a failure: the card copies its report for support as soon as it exists.
            Loader {
                id: failure
                anchors.centerIn: placeholder
                active: list.model !== null && list.model.errorText !== ""
                sourceComponent: ErrorReportCard {
                    objectName: "chatsError"
                    compact: true
                    error: list.model ? list.model.errorText : ""
                }
            }
        }
        delegate: RoomRow {
            width: rooms.width
            timeText: list.logic ? list.logic.relativeTime(timeMicros) : ""
            onOpened: list.logic.openRoom(roomId)
            onMenuRequested: {
                menu.roomId = roomId
                menu.kind = kind
                menu.pinned = pinned
                menu.marked = markedUnread
                menu.host = host
                menu.ended = ended
                menu.popup()
            }
        }
    }

    Menu {
        id: menu
        objectName: "roomMenu"
        property string roomId
        property string kind
        property bool pinned
        property bool marked
        property bool host
        property bool ended
        background: Rectangle {
            implicitWidth: 220
            color: Theme.surfaceContainerHigh
            radius: 12
        }
        MenuItem {
            objectName: "roomMenuMark"
            text: Tr.t(menu.marked ? "markAsRead" : "markAsUnread")
            palette.windowText: Theme.onSurface
            palette.light: Theme.surfaceContainerHighest
            onTriggered: list.logic.setMarkedUnread(menu.roomId, !menu.marked)
        }
        MenuItem {
            objectName: "roomMenuPin"
            text: Tr.t(menu.pinned ? "unpin" : "pin")
            palette.windowText: Theme.onSurface
            palette.light: Theme.surfaceContainerHighest
            onTriggered: list.logic.setPinned(menu.roomId, !menu.pinned)
        }
        MenuItem {
            objectName: "roomMenuRemove"
            text: menu.kind !== "activity" ? Tr.t("deleteChat")
                  : !menu.host ? Tr.t("leaveTheEvent")
                  : menu.ended ? Tr.t("deleteTheEvent") : Tr.t("cancelTheEvent")
            palette.windowText: menu.kind !== "activity" ? Theme.error : Theme.onSurface
            palette.light: Theme.surfaceContainerHighest
            onTriggered: {
                confirm.roomId = menu.roomId
                confirm.activity = menu.kind === "activity"
                confirm.body = menu.kind !== "activity" ? Tr.t("deleteChatConfirm")
                               : !menu.host ? Tr.t("leaveTheEventAlertBody")
                               : menu.ended ? Tr.t("deleteTheEventAlertBody")
                               : Tr.t("cancelTheEventAlertBody")
                confirm.open()
            }
        }
    }

    Dialog {
        id: confirm
        objectName: "roomConfirm"
        property string roomId
        property bool activity
        property string body
        anchors.centerIn: parent
        modal: true
        width: Math.min(parent.width - 48, 320)
        title: activity ? "" : Tr.t("deleteChat")
        background: Rectangle { color: Theme.surfaceContainerHigh; radius: 16 }
        header: ThemedText {
            visible: !confirm.activity
            padding: 20
            text: confirm.title
            textStyle: Theme.titleMedium
        }
        contentItem: ThemedText {
            text: confirm.body
            wrapMode: Text.WordWrap
            textStyle: Theme.bodyMedium
        }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            padding: 12
            spacing: 8
            SheetTextButton {
                objectName: "roomConfirmYes"
                text: Tr.t("confirm")
                onClicked: {
                    confirm.close()
                    if (confirm.activity) list.logic.cancelOrLeave(confirm.roomId)
                    else list.logic.hideRoom(confirm.roomId)
                }
            }
            SheetTextButton {
                text: Tr.t("cancel")
                onClicked: confirm.close()
            }
        }
    }
}
