import QtQuick
import Marovine

// One activity of the schedule: the time of its occurrence, its name (with the host's badge) and
// its address, and the menu button. The occurrence the invitation stands for is drawn in the
// tertiary colours and opens it.
Rectangle {
    id: card
    required property var entry
    signal opened()
    signal menuRequested(Item anchor)

    readonly property bool opens: card.entry.opens
    readonly property color ink: opens ? Theme.onTertiaryContainer : Theme.onSurface
    readonly property real secondaryOpacity: opens ? 0.78 : 1

    objectName: "scheduleCard-" + card.entry.key
    implicitHeight: Math.max(64, lines.implicitHeight + 24)
    radius: 12
    color: opens ? Theme.tertiaryContainer : Theme.surfaceContainerLow
    border.width: opens ? 0 : 1
    border.color: Theme.outlineVariant

    Rectangle {
        anchors.fill: parent
        radius: parent.radius
        color: card.ink
        opacity: tap.pressed && card.opens ? 0.1 : 0
    }
    TapHandler {
        id: tap
        onTapped: card.opened()
    }

    Column {
        id: lines
        x: 14
        y: 12
        width: parent.width - x - menuButton.width - 4
        spacing: 2

        ThemedText {
            objectName: "scheduleCardTime"
            width: parent.width
            text: card.entry.time
            textStyle: Theme.labelMedium
            color: card.opens ? card.ink : Theme.onSurfaceVariant
            opacity: card.secondaryOpacity
            elide: Text.ElideRight
        }
        Row {
            width: parent.width
            spacing: 6
            ThemedText {
                id: name
                width: Math.min(implicitWidth, parent.width - (badge.visible ? badge.width + 6 : 0))
                text: card.entry.name
                textStyle: Theme.titleSmall
                font.weight: Font.Bold
                color: card.ink
                elide: Text.ElideRight
            }
            Rectangle {
                id: badge
                objectName: "scheduleOwnBadge"
                visible: card.entry.own
                anchors.verticalCenter: name.verticalCenter
                width: badgeText.implicitWidth + 12
                height: badgeText.implicitHeight + 2
                radius: height / 2
                color: card.opens ? Theme.tertiary : Theme.secondaryContainer
                ThemedText {
                    id: badgeText
                    anchors.centerIn: parent
                    text: Tr.t("activityScheduleOwnBadge")
                    textStyle: Theme.labelSmall
                    color: card.opens ? Theme.onTertiary : Theme.onSecondaryContainer
                }
            }
        }
        ThemedText {
            visible: card.entry.address !== ""
            width: parent.width
            text: card.entry.address
            textStyle: Theme.bodySmall
            color: card.opens ? card.ink : Theme.onSurfaceVariant
            opacity: card.secondaryOpacity
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }

    Item {
        id: menuButton
        objectName: "scheduleCardMenuButton"
        width: 40
        height: 40
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: 4
        Accessible.role: Accessible.Button
        Accessible.name: Tr.t("activityScheduleAddToCalendar")
        Icon {
            anchors.centerIn: parent
            codePoint: 0xE5D4
            size: 20
            color: card.ink
        }
        // Takes the press, so the card under it does not open.
        MouseArea {
            anchors.fill: parent
            onClicked: card.menuRequested(menuButton)
        }
    }
}
