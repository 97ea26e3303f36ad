import QtQuick
import Marovine

// The composer's attachment panel: the gallery, a place on the map, one of the member's
// invitations (only in rooms that belong to no activity) and transfers, which only announce
// themselves for now.
Item {
    id: panel
    objectName: "attachmentPanel"
    property ChatRoomLogic logic: null
    implicitHeight: 96

    readonly property var entries: {
        const all = [
            { id: "gallery", icon: 0xe3b6, label: Tr.t("gallery") },
            { id: "location", icon: 0xe55f, label: Tr.t("location") }
        ]
        if (logic && logic.composer.invitationsOffered)
            all.push({ id: "invitation", icon: 0xe878, label: Tr.t("invitation") })
        all.push({ id: "transfer", icon: 0xe227, label: Tr.t("transfer") })
        return all
    }

    Row {
        anchors.centerIn: parent
        spacing: Math.max(12, (panel.width - panel.entries.length * 64) / (panel.entries.length + 1))
        Repeater {
            model: panel.entries
            Column {
                id: entry
                required property var modelData
                objectName: "attach_" + modelData.id
                width: 64
                spacing: 6
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 52; height: 52; radius: 26
                    color: Theme.secondaryContainer
                    Icon {
                        anchors.centerIn: parent
                        codePoint: entry.modelData.icon
                        size: 26
                        color: Theme.onSecondaryContainer
                    }
                }
                ThemedText {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    text: entry.modelData.label
                    textStyle: Theme.labelSmall
                    color: Theme.onSurface
                }
                TapHandler {
                    onTapped: {
                        const logic = panel.logic
                        switch (entry.modelData.id) {
                        case "gallery": logic.images.openGallery(); break
                        case "location": logic.composer.openMapSheet(); break
                        case "invitation": logic.composer.openInvitationSheet(); break
                        default: logic.composer.announceTransfer()
                        }
                    }
                }
            }
        }
    }
}
