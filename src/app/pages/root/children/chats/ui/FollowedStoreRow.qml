import QtQuick
import QtQuick.Controls.Basic
import Marovine

// One followed venue: its logo with the country flag, its name and address, and the bell of its
// new-activity notices. A tap opens the venue; a long press offers to unfollow it.
Item {
    id: row
    objectName: "storeRow_" + venue.id
    property var venue: ({})
    signal opened()
    signal unfollowRequested()
    signal bellPressed()
    implicitHeight: 72

    Rectangle {
        anchors.fill: parent
        color: area.pressed ? Theme.surfaceContainerHigh : "transparent"
    }
    MouseArea {
        id: area
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        pressAndHoldInterval: 500
        onClicked: mouse => mouse.button === Qt.RightButton ? row.unfollowRequested() : row.opened()
        onPressAndHold: row.unfollowRequested()
    }
    PresenceLogoAvatar {
        id: logo
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        size: 56
        radius: 14
        showFlag: true
        url: row.venue.logoUrl || ""
        countryCode: row.venue.countryCode || ""
    }
    Column {
        anchors.left: logo.right
        anchors.leftMargin: 12
        anchors.right: bell.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        ThemedText {
            width: parent.width
            text: row.venue.name || ""
            textStyle: Theme.titleMedium
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        ThemedText {
            width: parent.width
            visible: text !== ""
            text: row.venue.subtitle || ""
            textStyle: Theme.bodySmall
            color: Theme.onSurfaceVariant
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
    Item {
        id: bell
        objectName: "storeBell"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: 48
        height: 48
        enabled: !row.venue.busy
        readonly property string tooltip: Tr.t(row.venue.muted ? "newActivityNotificationOff" : "newActivityNotificationOn")
        Accessible.role: Accessible.Button
        Accessible.name: tooltip
        Icon {
            anchors.centerIn: parent
            codePoint: row.venue.muted ? 0xE7F6 : 0xE7F5
            size: 28
            color: row.venue.muted ? Theme.onSurfaceVariant : Theme.primary
            opacity: bell.enabled ? 1 : 0.5
        }
        TapHandler { onTapped: row.bellPressed() }
        HoverHandler { id: bellHover }
        ToolTip.visible: bellHover.hovered
        ToolTip.delay: 800
        ToolTip.text: tooltip
    }
}
