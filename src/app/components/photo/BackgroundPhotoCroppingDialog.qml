import QtQuick
import Marovine

// The cropper of profile backgrounds and activity covers: a hint (and the obstruction preview's
// chip when it is offered), the crop editor in a hole of the slide's shape, the filter strip,
// cancel and confirm.
Rectangle {
    id: dialog
    objectName: "backgroundPhotoCroppingDialog"
    required property BackgroundPhotoCroppingLogic logic
    color: Theme.surface
    Behavior on color { ColorAnimation { duration: 200 } }

    Column {
        anchors.fill: parent

        // 52 px high, or as high as three lines of a long translation need.
        Item {
            id: bar
            width: parent.width
            height: Math.max(52, 4 + hint.implicitHeight + 4)

            ThemedText {
                id: hint
                objectName: "backgroundCropHint"
                x: 16
                width: parent.width - 32 - (chip.visible ? chip.width + 8 : 0)
                anchors.verticalCenter: parent.verticalCenter
                anchors.verticalCenterOffset: 2
                textStyle: Theme.bodyMedium
                color: Theme.withOpacity(Theme.onSurface, 0.72)
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                text: Tr.t("backgroundPhotoCropHint")
            }

            // A compact filter chip: outlined when off, filled with a check when on.
            Rectangle {
                id: chip
                objectName: "obstructionChip"
                visible: dialog.logic.offersObstruction
                readonly property bool selected: dialog.logic.showObstruction
                anchors.right: parent.right
                anchors.rightMargin: 16
                y: 4 + (parent.height - 4 - height) / 2
                height: 32
                width: chipRow.implicitWidth + 16
                radius: 8
                color: selected ? Theme.secondaryContainer : "transparent"
                border.width: selected ? 0 : 1
                border.color: Theme.outlineVariant

                Row {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: 4
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: chip.selected
                        codePoint: 0xe5ca  // check
                        size: 18
                        color: Theme.onSecondaryContainer
                    }
                    ThemedText {
                        anchors.verticalCenter: parent.verticalCenter
                        textStyle: Theme.labelLarge
                        color: chip.selected ? Theme.onSecondaryContainer : Theme.onSurface
                        text: Tr.t("obstructionPreview")
                    }
                }
                TapHandler { onTapped: dialog.logic.setObstructionShown(!chip.selected) }
            }
        }

        LifestyleCropScreenHoleFrame {
            id: hole
            objectName: "lifestyleCropHoleFrame"
            width: parent.width
            height: parent.height - bar.height - strip.height - actions.height
            aspectRatio: dialog.logic.aspectRatio
            cornerRadius: 12

            LifestyleInteractiveCropEditor {
                id: editor
                x: hole.holeRect.x
                y: hole.holeRect.y
                width: hole.holeRect.width
                height: hole.holeRect.height
                file: dialog.logic.file
                handle: dialog.logic.handle
                colorMatrix: dialog.logic.filterMatrix
                composition: LifestyleComposition.None
                showObstruction: dialog.logic.showObstruction
            }
            CornerMask {
                x: editor.x
                y: editor.y
                width: editor.width
                height: editor.height
                radius: hole.cornerRadius
                color: dialog.color
            }
        }

        PhotoFilterBottomStrip {
            id: strip
            width: parent.width
            thumbnails: dialog.logic.thumbnails
            labels: dialog.logic.filterLabels
            selectedIndex: dialog.logic.selectedFilter
            onSelected: (index) => dialog.logic.selectFilter(index)
        }

        PhotoCropActionRow {
            id: actions
            width: parent.width
            height: implicitHeight
            topPadding: 4
            bottomPadding: 8
            confirmState: dialog.logic.confirmation.state
            onCancelled: dialog.OverlayEntry.close()
            onConfirmed: dialog.logic.confirm()
        }
    }
}
