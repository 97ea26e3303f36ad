import QtQuick
import QtQuick.Controls.Basic
import Marovine

// One inbox item by its type: the category chip, the row's text with the sender's photo, and its
// answer (buttons while a request waits, its outcome once answered).
Item {
    id: item
    objectName: "inboxRow_" + (row ? row.notificationId : "")
    property var row: null
    signal deleteRequested()

    readonly property string type: row ? row.type : ""
    readonly property bool request: type === "connect" || type === "joinRequest"
    // The answer going out now: "accept" or "decline"; empty while none is.
    readonly property string busyAction: row ? (InboxLogic.busyAnswers[row.notificationId] || "") : ""
    readonly property bool busy: busyAction !== ""
    readonly property string readError: row ? row.readError : ""
    visible: row !== null && row.shown
    height: !visible ? 0 : readError !== "" ? failure.implicitHeight + 16 : content.implicitHeight

    // The sender or the activity could not be read: the shared card in place of the row.
    Loader {
        id: failure
        objectName: "inboxRowError"
        active: item.readError !== ""
        anchors.centerIn: parent
        sourceComponent: ErrorReportCard {
            compact: true
            error: item.readError
        }
    }

    Column {
        id: content
        visible: item.readError === ""
        width: parent.width
        Item { width: 1; height: 10 }
        Rectangle {
            objectName: "inboxChip"
            width: chipText.implicitWidth + 16
            height: 22
            radius: 11
            color: Theme.primaryContainer
            ThemedText {
                id: chipText
                anchors.centerIn: parent
                text: item.row ? Tr.t(item.row.chipKey) : ""
                textStyle: Theme.labelSmall
                color: Theme.onPrimaryContainer
            }
        }
        Item { width: 1; height: 8 }
        Item {
            width: parent.width
            height: Math.max(56, text.implicitHeight)
            Item {
                id: avatar
                width: 56
                height: 56
                // A connect request from a friend: the member's photo and, offset below it, the
                // sender's.
                readonly property bool pair: item.type === "connect" && item.row !== null
                                             && item.row.friend
                InboxAvatar {
                    objectName: "inboxAvatar"
                    visible: !avatar.pair
                    size: 56
                    url: !item.row ? "" : item.type === "webGuestJoin" ? item.row.guestPhoto
                                                                        : item.row.senderPhoto
                }
                InboxAvatar {
                    objectName: "inboxOwnPhoto"
                    visible: avatar.pair
                    size: 38
                    url: item.row ? item.row.receiverPhoto : ""
                }
                InboxAvatar {
                    objectName: "inboxSenderPhoto"
                    visible: avatar.pair
                    x: 18
                    y: 18
                    size: 38
                    url: item.row ? item.row.senderPhoto : ""
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: item.type !== "webGuestJoin"
                    onClicked: InboxLogic.openSender(item.row.senderUid)
                }
            }
            Column {
                id: text
                anchors.left: avatar.right
                anchors.leftMargin: 12
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                ThemedText {
                    objectName: "inboxText"
                    width: parent.width
                    wrapMode: Text.WordWrap
                    textStyle: Theme.bodyMedium
                    // The sender's name in bold; every member's text in it comes escaped.
                    textFormat: item.type === "webGuestJoin" ? Text.PlainText : Text.StyledText
                    text: {
                        if (!item.row) return ""
                        if (item.type !== "webGuestJoin") return item.row.titleMarkup
                        const m = item.row.message.trim()
                        // A message that already says it whole (the web page writes it so, in Chinese)
                        // is shown as it is.
                        return m.indexOf("\u5df2\u52a0\u5165\u6d3b\u52a8") >= 0 ? m
                               : Tr.args("guestJoinedTemplate", [m, item.row.activityName])
                    }
                }
                ThemedText {
                    objectName: "inboxQuote"
                    visible: item.request && item.row && item.row.message !== ""
                    width: parent.width
                    text: item.row ? "“" + item.row.message + "”" : ""
                    textStyle: Theme.bodyMedium
                    font.italic: true
                    font.bold: true
                    wrapMode: Text.WordWrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }
            }
        }
        Item {
            objectName: "inboxTrailing"
            width: parent.width
            height: 48
            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 16
                visible: item.request && item.row && !item.row.answered
                         && !(item.type === "joinRequest" && item.row.expired)
                SheetTextButton {
                    objectName: "inboxDecline"
                    visible: item.type === "connect"
                    enabled: !item.busy
                    opacity: item.busy && item.busyAction !== "decline" ? 0.38 : 1
                    text: item.busyAction === "decline" ? "" : Tr.t("inboxFriendDecline")
                    onClicked: InboxLogic.answerConnect(item.row.notificationId, false)
                    BusyIndicator {
                        objectName: "inboxDeclineBusy"
                        anchors.centerIn: parent
                        width: 24
                        height: 24
                        visible: item.busyAction === "decline"
                        running: Decorations.mayRun && visible
                    }
                }
                SheetTextButton {
                    objectName: "inboxAccept"
                    enabled: !item.busy
                    opacity: item.busy && item.busyAction !== "accept" ? 0.38 : 1
                    text: item.busyAction === "accept" ? "" : Tr.t("accept")
                    onClicked: item.type === "joinRequest"
                               ? InboxLogic.acceptJoinRequest(item.row.notificationId)
                               : InboxLogic.answerConnect(item.row.notificationId, true)
                    BusyIndicator {
                        objectName: "inboxAcceptBusy"
                        anchors.centerIn: parent
                        width: 24
                        height: 24
                        visible: item.busyAction === "accept"
                        running: Decorations.mayRun && visible
                    }
                }
            }
            ThemedText {
                objectName: "inboxOutcome"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                visible: item.request && item.row
                         && (item.row.answered || (item.type === "joinRequest" && item.row.expired))
                text: !item.row ? "" : item.row.answered
                      ? Tr.t(item.row.accepted || item.type === "joinRequest" ? "accepted" : "rejected")
                      : Tr.t("expired")
                color: item.row && !item.row.answered ? Theme.error : Theme.onSurfaceVariant
                textStyle: Theme.labelLarge
            }
        }
    }
    MouseArea {
        anchors.fill: content
        z: -1
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onPressAndHold: item.deleteRequested()
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton) item.deleteRequested()
            else if (item.type === "follow" || item.type === "connectAccepted")
                InboxLogic.openSender(item.row.senderUid)
            else if ((item.type === "notice" || item.type === "") && item.row.activityId !== "")
                InboxLogic.openActivity(item.row.activityId)
        }
    }
}
