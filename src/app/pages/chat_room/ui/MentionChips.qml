import QtQuick
import Marovine

// The members the next text mentions, one deletable chip each (everyone first); deleting a chip
// keeps the name already written in the text.
Flow {
    id: chips
    objectName: "mentionChips"
    property ChatRoomMentions mentions: null
    // Chips sit 6 apart in a line and lines 4 apart. Flow has one spacing for both, so each chip
    // carries its own gaps (6 after it, 4 below it), and the negative paddings let the last
    // chip's gaps of a line and of the last line hang outside the strip.
    spacing: 0
    rightPadding: -6
    bottomPadding: -4
    Repeater {
        model: chips.mentions ? chips.mentions.chips : []
        Item {
            id: chip
            required property var modelData
            required property int index
            objectName: "mentionChip_" + index
            width: body.width + 6
            height: body.height + 4
            Rectangle {
                id: body
                width: label.implicitWidth + close.width + 18
                height: 28
                radius: 8
                color: Theme.secondaryContainer
                ThemedText {
                    id: label
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    text: chip.modelData.label
                    textStyle: Theme.labelSmall
                    color: Theme.onSecondaryContainer
                }
                Icon {
                    id: close
                    objectName: "mentionChipDelete_" + chip.index
                    anchors.left: label.right
                    anchors.leftMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    codePoint: 0xe5cd
                    size: 14
                    color: Theme.onSecondaryContainer
                    TapHandler {
                        onTapped: chip.modelData.uid === "" ? chips.mentions.toggleMentionAll()
                                                            : chips.mentions.removeMentionUid(chip.modelData.uid)
                    }
                }
            }
        }
    }
}
