import QtQuick
import Marovine

// The card's icons and venues: the whole matrix, the main icon and the secondary ones (a tap
// takes one out); OK writes both lists together.
Item {
    id: sheet
    objectName: "iconsEditorSheet"
    property IconsEditor editor
    implicitHeight: column.implicitHeight + 32

    Connections {
        target: sheet.editor
        function onDone() { sheet.OverlayEntry.close(true) }
    }
    Column {
        id: column
        x: 16
        width: parent.width - 32
        spacing: 12
        ThemedText { text: Tr.t("describeUsingIcons"); textStyle: Theme.titleMedium }
        DescribeIconMatrix {
            width: parent.width
            tab: "all"
            selectedIcons: sheet.editor ? sheet.editor.tags : []
            savedVenues: sheet.editor ? sheet.editor.savedVenues : []
            selectedVenues: sheet.editor ? sheet.editor.venues : []
            onIconTapped: (tag) => sheet.editor.tapIcon(tag)
            onVenueTapped: (id) => sheet.editor.tapVenue(id)
            onVenueRemoveRequested: (id) => sheet.editor.requestForgetVenue(id)
            onAddVenueRequested: sheet.editor.requestAddVenue()
        }
        // The chosen venues' logos lead the main row (a tap takes one out), then the main icon.
        Flow {
            objectName: "mainRow"
            width: parent.width
            spacing: 8
            ThemedText { text: Tr.t("mainIcon"); height: 44; verticalAlignment: Text.AlignVCenter }
            Repeater {
                model: sheet.editor ? sheet.editor.venues : []
                delegate: Item {
                    required property string modelData
                    objectName: "mainVenue_" + modelData
                    width: 40; height: 44
                    VenueLogo {
                        anchors.centerIn: parent
                        size: 40
                        venueId: parent.modelData
                    }
                    MouseArea { anchors.fill: parent; onClicked: sheet.editor.tapVenue(parent.modelData) }
                }
            }
            Rectangle {
                objectName: "mainIconButton"
                visible: sheet.editor !== null && sheet.editor.mainTag !== ""
                width: 44; height: 44; radius: 22
                color: "transparent"
                border.color: Theme.outline
                Icon { anchors.centerIn: parent; codePoint: DescribeIconCatalogue.glyph(sheet.editor ? sheet.editor.mainTag : "") }
                MouseArea { anchors.fill: parent; onClicked: sheet.editor.removeTag(sheet.editor.mainTag) }
            }
        }
        Flow {
            width: parent.width
            spacing: 8
            ThemedText { text: Tr.t("secondaryIcon"); height: 44; verticalAlignment: Text.AlignVCenter }
            Repeater {
                model: sheet.editor ? sheet.editor.secondaryTags : []
                delegate: Rectangle {
                    required property string modelData
                    width: 44; height: 44; radius: 22
                    color: "transparent"
                    border.color: Theme.outline
                    Icon { anchors.centerIn: parent; codePoint: DescribeIconCatalogue.glyph(modelData) }
                    MouseArea { anchors.fill: parent; onClicked: sheet.editor.removeTag(modelData) }
                }
            }
        }
        SheetFoot {
            okName: "iconsOk"
            onCancelled: sheet.OverlayEntry.close()
            onConfirmed: sheet.editor.requestConfirm()
        }
    }
}
