import QtQuick
import QtQuick.Controls.Basic as Basic
import Marovine

// How long the room stays muted, and the three kinds of push that get through a mute. A switch
// is saved at once and the sheet stays; a duration closes the sheet with its index.
Item {
    id: sheet
    objectName: "muteSheet"
    property ChatRoomSettings settings: null
    // The sheet's own copy of the switches, from the settings when it opened.
    property bool mentions: settings ? settings.mentionPushEnabled : true
    property bool replies: settings ? settings.replyPushEnabled : true
    property bool broadcasts: settings ? settings.broadcastPushEnabled : true
    property var choices: []

    implicitHeight: column.implicitHeight + 16

    component SwitchRow: Item {
        id: switchRow
        property string label
        property bool checked
        signal toggled(bool on)
        width: parent ? parent.width : 0
        height: 48
        ThemedText {
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            text: switchRow.label
        }
        Basic.Switch {
            id: toggle
            objectName: switchRow.objectName + "Toggle"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            checked: switchRow.checked
            onToggled: switchRow.toggled(checked)
            indicator: Rectangle {
                implicitWidth: 48; implicitHeight: 28; radius: 14
                color: toggle.checked ? Theme.switchTrackSelected : Theme.switchTrack
                border.color: toggle.checked ? Theme.switchOutlineSelected : Theme.switchOutline
                Rectangle {
                    x: toggle.checked ? parent.width - width - 4 : 4
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20; height: 20; radius: 10
                    color: toggle.checked ? Theme.onPrimary : Theme.outline
                }
            }
        }
    }

    Column {
        id: column
        width: parent.width

        ThemedText {
            x: 16; height: 48
            verticalAlignment: Text.AlignVCenter
            text: Tr.t("muteNotification")
            textStyle: Theme.titleMedium
        }
        ThemedText {
            x: 16; height: 32
            verticalAlignment: Text.AlignVCenter
            text: Tr.t("chatMentionBypassMuteSection")
            textStyle: Theme.labelLarge
            color: Theme.onSurfaceVariant
        }
        SwitchRow {
            objectName: "muteSwitchMentions"
            label: Tr.t("chatMentionPushMentions")
            checked: sheet.mentions
            onToggled: on => { sheet.mentions = on; sheet.settings.setMentionPushEnabled(on) }
        }
        SwitchRow {
            objectName: "muteSwitchReplies"
            label: Tr.t("chatMentionPushReplies")
            checked: sheet.replies
            onToggled: on => { sheet.replies = on; sheet.settings.setReplyPushEnabled(on) }
        }
        SwitchRow {
            objectName: "muteSwitchBroadcasts"
            label: Tr.t("chatMentionPushBroadcasts")
            checked: sheet.broadcasts
            onToggled: on => { sheet.broadcasts = on; sheet.settings.setBroadcastPushEnabled(on) }
        }
        Rectangle { x: 16; width: parent.width - 32; height: 1; color: Theme.outlineVariant }
        Repeater {
            model: sheet.choices
            Item {
                required property string modelData
                required property int index
                objectName: "muteChoice_" + index
                width: column.width
                height: 48
                ThemedText {
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: parent.modelData
                }
                TapHandler { onTapped: sheet.OverlayEntry.close(parent.index) }
            }
        }
    }
}
