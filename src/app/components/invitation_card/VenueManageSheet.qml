import QtQuick
import Marovine

// The venues of an activity: one row each (logo, name, delete), then a row to add another. Either
// choice closes the sheet first; the card asks before removing, or opens the venue search.
Item {
    id: sheet
    objectName: "venueManageSheet"
    property VenueManageSheetLogic editor
    implicitHeight: column.implicitHeight + 32

    Column {
        id: column
        x: 16
        width: parent.width - 32
        spacing: 4
        ThemedText {
            text: Tr.t("commercialPresenceManageSheetTitle")
            textStyle: Theme.titleMedium
            height: 40
            verticalAlignment: Text.AlignVCenter
        }
        Repeater {
            model: sheet.editor ? sheet.editor.venues : []
            delegate: Item {
                required property var modelData
                objectName: "manageVenue_" + modelData.id
                width: column.width
                height: 56
                VenueLogo {
                    id: logo
                    anchors.verticalCenter: parent.verticalCenter
                    size: 40
                    venueId: modelData.id
                }
                ThemedText {
                    anchors.left: logo.right
                    anchors.leftMargin: 12
                    anchors.right: remove.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Item {
                    id: remove
                    objectName: "manageVenueRemove_" + modelData.id
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 44; height: 44
                    Accessible.role: Accessible.Button
                    Accessible.name: Tr.t("delete")
                    Icon { anchors.centerIn: parent; codePoint: 0xE872; color: Theme.error }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: sheet.OverlayEntry.close({ remove: modelData.id })
                    }
                }
            }
        }
        Item {
            objectName: "manageVenueAdd"
            width: column.width
            height: 56
            Icon {
                id: add
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                codePoint: 0xE145
                color: Theme.onSurface
            }
            ThemedText {
                anchors.left: add.right
                anchors.leftMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                text: Tr.t("commercialPresenceManageAddAnother")
            }
            MouseArea { anchors.fill: parent; onClicked: sheet.OverlayEntry.close({ add: true }) }
        }
    }
}
