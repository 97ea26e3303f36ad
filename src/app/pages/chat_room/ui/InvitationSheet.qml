import QtQuick
import QtQuick.Controls.Basic as Basic
import Marovine

// The member's scheduled activities, newest first, each with its head count: one tap on invite
// shares it into the room (again at every tap); "joined" when the room's other member is in it
// already, "full" when it has no place left.
Item {
    id: sheet
    objectName: "invitationSheet"
    property var composer: null
    readonly property string status: composer ? composer.invitationsStatus : "loading"
    readonly property var rows: composer ? composer.invitationRows : []
    implicitHeight: column.implicitHeight + 24

    Column {
        id: column
        x: 16
        width: parent.width - 32
        spacing: 8
        ThemedText { text: Tr.t("myInvitations"); textStyle: Theme.titleMedium }
        Item {
            visible: sheet.status !== "ready" || sheet.rows.length === 0
            width: parent.width
            height: visible ? Math.min(width, 240) : 0
            Basic.BusyIndicator { anchors.centerIn: parent; running: sheet.status === "loading"; visible: running }
            // Made only for a failed list: the card reports what it is given.
            Loader {
                anchors.centerIn: parent
                width: parent.width
                active: sheet.status !== "loading" && sheet.status !== "ready"
                sourceComponent: ErrorReportCard { error: sheet.status }
            }
            ThemedText {
                objectName: "invitationsEmpty"
                anchors.centerIn: parent
                visible: sheet.status === "ready" && sheet.rows.length === 0
                text: Tr.t("noActivitiesCurrently")
                color: Theme.onSurfaceVariant
            }
        }
        Repeater {
            model: sheet.rows
            Item {
                id: entry
                required property var modelData
                required property int index
                objectName: "invitationRow_" + index
                width: column.width
                height: 56
                // The activity's main icon in the app's coloured round frame.
                ColorfulContainer {
                    id: badge
                    objectName: "invitationBadge_" + entry.index
                    width: 40; height: 40
                    anchors.verticalCenter: parent.verticalCenter
                    DescribeIcon {
                        x: 6; y: 6
                        size: 28
                        tag: entry.modelData.icon
                        borderless: true
                        color: Theme.onPrimary
                    }
                }
                ThemedText {
                    anchors.left: badge.right
                    anchors.leftMargin: 12
                    anchors.right: trailing.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: entry.modelData.title
                    elide: Text.ElideRight
                    textStyle: Theme.bodyLarge
                }
                Item {
                    id: trailing
                    width: 66; height: 32
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    ThemedText {
                        anchors.centerIn: parent
                        visible: entry.modelData.state !== "invite"
                        text: Tr.t(entry.modelData.state)
                        color: Theme.onSurfaceVariant
                    }
                    Rectangle {
                        objectName: "invite_" + entry.index
                        visible: entry.modelData.state === "invite"
                        anchors.fill: parent
                        radius: 16
                        color: Theme.primaryContainer
                        ThemedText {
                            anchors.centerIn: parent
                            text: Tr.t("invite")
                            color: Theme.onPrimaryContainer
                            textStyle: Theme.labelLarge
                        }
                        TapHandler { onTapped: sheet.composer.sendInvitation(entry.modelData.id) }
                    }
                }
            }
        }
    }
}
