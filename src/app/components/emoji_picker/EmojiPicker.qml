import QtQuick
import QtQuick.Controls.Basic as Basic
import Marovine

// An emoji picker: a bar of tabs (the member's recent emojis, then the categories; it opens on
// the smileys) with a search at its end, and a grid of ten to a row at size 28. A tap picks an
// emoji; an emoji with skin tones has a mark in its corner, and a long press or a right click
// offers its tones. `picked` tells the emoji to whoever puts it into a text field.
Rectangle {
    id: picker
    objectName: "emojiPicker"
    signal picked(string emoji)
    readonly property EmojiPickerLogic controller: logic
    readonly property int columns: 10
    readonly property real barHeight: 46
    color: Theme.surface

    EmojiPickerLogic {
        id: logic
        onPicked: emoji => picker.picked(emoji)
    }

    Item {
        id: bar
        objectName: "emojiCategoryBar"
        width: parent.width
        height: picker.barHeight
        readonly property real tabWidth: (width - searchButton.width) / logic.tabs.length

        Row {
            visible: !logic.searching
            Repeater {
                model: logic.tabs
                Item {
                    id: tab
                    required property var modelData
                    required property int index
                    objectName: "emojiTab_" + modelData.id
                    width: bar.tabWidth
                    height: bar.height
                    Icon {
                        anchors.centerIn: parent
                        codePoint: tab.modelData.icon
                        size: 20
                        color: logic.currentTab === tab.index ? Theme.primary : Theme.onSurfaceVariant
                    }
                    TapHandler { onTapped: logic.currentTab = tab.index }
                }
            }
        }
        // Slides under the tab shown.
        Rectangle {
            objectName: "emojiTabIndicator"
            visible: !logic.searching
            y: bar.height - 3
            x: logic.currentTab * bar.tabWidth + 6
            width: bar.tabWidth - 12
            height: 3
            radius: 1.5
            color: Theme.primary
            Behavior on x {
                enabled: !Theme.reduceMotion
                NumberAnimation { duration: 300; easing.type: Easing.OutCubic }
            }
        }
        Item {
            id: searchButton
            objectName: "emojiSearchButton"
            visible: !logic.searching
            anchors.right: parent.right
            width: picker.barHeight
            height: bar.height
            Icon { anchors.centerIn: parent; codePoint: 0xe8b6; size: 20; color: Theme.onSurfaceVariant }
            TapHandler { onTapped: { logic.openSearch(); searchField.forceActiveFocus() } }
        }

        // The search view: its field in place of the tabs, its back arrow back to them.
        Item {
            anchors.fill: parent
            visible: logic.searching
            Item {
                id: searchBack
                objectName: "emojiSearchBack"
                width: picker.barHeight
                height: parent.height
                Icon { anchors.centerIn: parent; codePoint: 0xe5c4; size: 20; color: Theme.onSurfaceVariant }
                TapHandler { onTapped: logic.closeSearch() }
            }
            Basic.TextField {
                id: searchField
                objectName: "emojiSearchField"
                anchors.left: searchBack.right
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                placeholderText: Tr.t("search")
                placeholderTextColor: Theme.onSurfaceVariant
                color: Theme.onSurface
                background: null
                text: logic.query
                onTextEdited: logic.query = text
            }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.outlineVariant
        }
    }

    GridView {
        id: grid
        objectName: "emojiGrid"
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        cellWidth: width / picker.columns
        cellHeight: cellWidth
        model: logic.emojis
        delegate: Item {
            id: cell
            required property var modelData
            required property int index
            objectName: "emoji_" + index
            width: grid.cellWidth
            height: grid.cellHeight
            Text {
                objectName: "emojiGlyph"
                anchors.centerIn: parent
                // A sequence the font draws as several glyphs shrinks into its cell rather than
                // spilling over its neighbours.
                width: cell.width - 4
                horizontalAlignment: Text.AlignHCenter
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 10
                text: cell.modelData.text
                font.pixelSize: 28
                textFormat: Text.PlainText
                color: Theme.onSurface
            }
            // This one comes in skin tones.
            Rectangle {
                visible: cell.modelData.hasTones
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 3
                width: 4; height: 4; radius: 2
                color: Theme.onSurfaceVariant
            }
            TapHandler {
                onTapped: logic.pick(cell.modelData.text)
                onLongPressed: if (cell.modelData.hasTones) tones.offer(cell, cell.modelData.text)
            }
            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: if (cell.modelData.hasTones) tones.offer(cell, cell.modelData.text)
            }
        }
    }

    ThemedText {
        objectName: "emojiNoRecents"
        anchors.centerIn: grid
        visible: logic.currentTab === 0 && !logic.searching && logic.recents.length === 0
        text: "No Recents"
        color: Theme.onSurfaceVariant
    }

    // An emoji's skin tones, over its cell.
    Basic.Popup {
        id: tones
        objectName: "emojiTones"
        property var variants: []
        padding: 4
        function offer(cell, emoji) {
            variants = logic.variantsOf(emoji)
            const at = cell.mapToItem(picker, 0, 0)
            x = Math.max(0, Math.min(picker.width - variants.length * grid.cellWidth - 8, at.x))
            y = Math.max(0, at.y - grid.cellHeight - 8)
            open()
        }
        background: Rectangle { radius: 12; color: Theme.surfaceContainerHigh; border.color: Theme.outlineVariant }
        contentItem: Row {
            Repeater {
                model: tones.variants
                Item {
                    id: tone
                    required property string modelData
                    required property int index
                    objectName: "emojiTone_" + index
                    width: grid.cellWidth
                    height: grid.cellHeight
                    Text {
                        anchors.centerIn: parent
                        text: tone.modelData
                        font.pixelSize: 28
                        textFormat: Text.PlainText
                    }
                    TapHandler {
                        onTapped: {
                            tones.close()
                            logic.pick(tone.modelData)
                        }
                    }
                }
            }
        }
    }
}
