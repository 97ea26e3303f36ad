import QtQuick
import QtQuick.Controls.Basic
import Marovine

// The member's notifications, newest first; the item a push asked for is scrolled into view.
Item {
    id: view
    objectName: "inboxView"
    readonly property var model: InboxLogic.notifications
    // The member scrolled the list by `delta` pixels (down positive).
    signal scrolled(real delta)

    BusyIndicator {
        objectName: "inboxLoading"
        anchors.centerIn: parent
        visible: !InboxLogic.signedIn || !view.model.loaded
        running: Decorations.mayRun && visible
    }
    // Made only on a failure: the card copies its report for support as soon as it exists.
    Loader {
        anchors.centerIn: parent
        active: view.model.errorText !== ""
        sourceComponent: ErrorReportCard {
            objectName: "inboxError"
            compact: true
            error: view.model.errorText
        }
    }
    ThemedText {
        objectName: "inboxEmpty"
        anchors.centerIn: parent
        visible: InboxLogic.signedIn && view.model.loaded && view.model.errorText === ""
                 && view.model.count === 0
        text: Tr.t("noNotificationsCurrently")
        textStyle: Theme.bodyMedium
    }
    ListView {
        id: list
        objectName: "inboxList"
        anchors.fill: parent
        topMargin: 12
        clip: true
        model: view.model
        property real lastY: contentY
        onContentYChanged: {
            if (moving) view.scrolled(contentY - lastY)
            lastY = contentY
        }
        delegate: Column {
            id: cell
            required property int index
            required property var model
            width: list.width
            InboxRow {
                x: 24
                width: parent.width - 48
                row: cell.model
                onDeleteRequested: {
                    deleteMenu.notificationId = cell.model.notificationId
                    deleteMenu.popup()
                }
            }
            Rectangle {
                visible: cell.model.shown && cell.index < list.count - 1
                x: 24
                width: parent.width - 48
                height: 1
                color: Theme.withOpacity(Theme.outline, 0.5)
            }
        }
        onCountChanged: view.revealPending()
    }

    // A flick that starts at an edge of the list moves the chat tab to the sub-tab on that side.
    // It only watches: the list and its rows keep every press, drag and release.
    Item {
        objectName: "inboxEdgeSwipe"
        anchors.fill: list
        z: 1
        PointHandler {
            id: edgeSwipe
            target: null
            property real startX: NaN
            property real lastX: NaN
            onActiveChanged: {
                if (active) {
                    startX = point.pressPosition.x
                    lastX = startX
                    return
                }
                if (!isNaN(startX)) InboxLogic.edgeSwipe(startX, lastX, parent.width)
                startX = NaN
            }
            onPointChanged: if (active) lastX = point.position.x
            onCanceled: startX = NaN
        }
    }

    function revealPending() {
        const id = InboxLogic.pendingNotificationId
        if (id === "") return
        for (let row = 0; row < list.count; ++row) {
            if (view.model.data(view.model.index(row, 0), Qt.UserRole + 1) === id) {
                list.positionViewAtIndex(row, ListView.Beginning)
                InboxLogic.clearPendingNotification()
                return
            }
        }
    }
    Connections {
        target: InboxLogic
        function onPendingChanged() { view.revealPending() }
    }

    Menu {
        id: deleteMenu
        objectName: "inboxDeleteMenu"
        property string notificationId
        background: Rectangle { implicitWidth: 200; color: Theme.surfaceContainerHigh; radius: 12 }
        MenuItem {
            objectName: "inboxDelete"
            text: Tr.t("delete")
            palette.windowText: Theme.onSurface
            palette.light: Theme.surfaceContainerHighest
            onTriggered: InboxLogic.deleteNotification(deleteMenu.notificationId)
        }
    }
}
