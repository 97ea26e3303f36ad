import QtQuick
import QtQuick.Controls.Basic as Basic
import Marovine

// Whom to mention: everyone (for the members who run the room), then each of the room's other
// members with a tick while picked. "Clear" drops every pick and closes; "done", a drag or a tap
// outside keeps them.
Item {
    id: sheet
    objectName: "mentionPickerSheet"
    property ChatRoomMentions mentions: null
    // The sheet's share of the window's height: the list takes what the rest leaves of it.
    property real heightRatio: 0.7
    readonly property var rows: mentions ? mentions.mentionCandidates : []
    implicitHeight: column.implicitHeight + 24

    component CheckRow: Item {
        id: checkRow
        property string title: ""
        property string subtitle: ""
        property bool ticked: false
        property bool hasAvatar: false
        property string photoUrl: ""
        signal toggled
        width: column.width
        height: 60
        Rectangle {
            id: tick
            width: 22; height: 22; radius: 4
            anchors.verticalCenter: parent.verticalCenter
            color: checkRow.ticked ? Theme.primary : "transparent"
            border.width: checkRow.ticked ? 0 : 2
            border.color: Theme.onSurfaceVariant
            Icon {
                anchors.centerIn: parent
                visible: checkRow.ticked
                codePoint: 0xe5ca
                size: 18
                color: Theme.onPrimary
            }
        }
        Column {
            anchors.left: tick.right
            anchors.leftMargin: 16
            anchors.right: avatarSlot.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            ThemedText {
                width: parent.width
                text: checkRow.title
                textStyle: Theme.bodyLarge
                elide: Text.ElideRight
            }
            ThemedText {
                width: parent.width
                visible: checkRow.subtitle !== ""
                text: checkRow.subtitle
                textStyle: Theme.bodySmall
                color: Theme.onSurfaceVariant
                elide: Text.ElideRight
            }
        }
        Item {
            id: avatarSlot
            width: checkRow.hasAvatar ? 40 : 0
            height: 40
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            PersonNetworkPhoto {
                visible: checkRow.hasAvatar
                side: 40
                photoUrl: checkRow.photoUrl
            }
        }
        TapHandler { onTapped: checkRow.toggled() }
    }

    Column {
        id: column
        x: 16
        width: parent.width - 32
        spacing: 4
        Item {
            id: header
            width: parent.width
            height: 48
            ThemedText {
                anchors.verticalCenter: parent.verticalCenter
                text: Tr.t("chatMentionMembers")
                textStyle: Theme.titleMedium
            }
            SheetTextButton {
                objectName: "mentionClear"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: Tr.t("clear")
                onClicked: {
                    sheet.mentions.clearMentions()
                    sheet.OverlayEntry.close(undefined)
                }
            }
        }
        Basic.BusyIndicator {
            id: busy
            objectName: "mentionLoading"
            visible: sheet.mentions !== null && sheet.mentions.loadingMentionCandidates && sheet.rows.length === 0
            running: visible
            anchors.horizontalCenter: parent.horizontalCenter
        }
        Basic.ScrollView {
            objectName: "mentionList"
            // What the sheet's frame keeps of the window: its drag handle (48), this sheet's
            // margin, the header, the progress, the done button and the gaps between them.
            readonly property real room: sheet.Window.height * sheet.heightRatio - 48 - 24
                                         - header.height - (busy.visible ? busy.height : 0)
                                         - done.height - 3 * column.spacing
            width: parent.width
            height: Math.max(0, Math.min(list.implicitHeight, room))
            clip: true
            Column {
                id: list
                width: column.width
                CheckRow {
                    objectName: "mentionAllRow"
                    visible: sheet.mentions !== null && sheet.mentions.canMentionAll
                    height: visible ? 60 : 0
                    title: Tr.t("chatMentionAll")
                    subtitle: Tr.t("chatMentionAllHint")
                    ticked: sheet.mentions !== null && sheet.mentions.mentionAll
                    onToggled: sheet.mentions.toggleMentionAll()
                }
                Repeater {
                    model: sheet.rows
                    CheckRow {
                        required property var modelData
                        objectName: "mentionRow_" + modelData.uid
                        title: modelData.username
                        subtitle: modelData.publicId
                        ticked: modelData.picked
                        hasAvatar: true
                        photoUrl: modelData.photoUrl
                        onToggled: sheet.mentions.toggleMentionPerson(modelData.uid)
                    }
                }
            }
        }
        Basic.Button {
            id: done
            objectName: "mentionDone"
            width: parent.width
            height: 48
            background: Rectangle { radius: 24; color: Theme.primary }
            contentItem: ThemedText {
                text: Tr.t("done")
                color: Theme.onPrimary
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                textStyle: Theme.labelLarge
            }
            onClicked: sheet.OverlayEntry.close(undefined)
        }
    }
}
