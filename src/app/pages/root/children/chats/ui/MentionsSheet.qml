import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Marovine

// The mentions and replies sheet: the member's newest mentions, each with who, where and what;
// a tap closes the sheet and opens the room at the message.
Popup {
    id: sheet
    objectName: "mentionsSheet"
    property ChatMentions mentions: null
    parent: T.Overlay.overlay
    modal: true
    // With the keyboard focus, Escape closes it as it closes every other sheet.
    focus: true
    width: parent ? parent.width : 0
    height: parent ? Math.min(parent.height * 0.75, Math.max(240, list.contentHeight + 72)) : 0
    y: parent ? parent.height - height : 0
    padding: 0
    background: Rectangle {
        color: Theme.surfaceContainerLow
        radius: 28
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 28
            color: parent.color
        }
    }

    function openSheet() {
        if (!mentions) return
        mentions.resolveRoomNames()
        open()
    }

    Rectangle {
        objectName: "mentionsSheetHandle"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 12
        width: 32
        height: 4
        radius: 2
        color: Theme.withOpacity(Theme.onSurfaceVariant, 0.4)
    }
    Item {
        id: title
        x: 20
        y: 24
        width: parent.width - 40
        height: 32
        ThemedText {
            anchors.left: parent.left
            anchors.right: unread.left
            anchors.verticalCenter: parent.verticalCenter
            text: Tr.t("chatMentionsAndReplies")
            textStyle: Theme.titleMedium
            elide: Text.ElideRight
        }
        ThemedText {
            id: unread
            objectName: "mentionsUnread"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: Tr.args("chatMentionUnreadTemplate", [String(sheet.mentions ? sheet.mentions.unreadCount : 0)])
            textStyle: Theme.labelSmall
            color: Theme.onSurfaceVariant
        }
    }
    // Until the first answer the list loads; only an answer tells that there is nothing.
    SubTabPlaceholder {
        objectName: sheet.mentions && !sheet.mentions.loaded ? "mentionsLoading" : "mentionsEmpty"
        anchors.centerIn: list
        width: list.width
        height: 160
        visible: list.count === 0 && (!sheet.mentions || sheet.mentions.errorText === "")
        loading: sheet.mentions !== null && !sheet.mentions.loaded
        text: Tr.t("chatMentionNoEntries")
    }
    // Made only on a failure, as the chats list's card is.
    Loader {
        anchors.centerIn: list
        active: sheet.mentions !== null && sheet.mentions.errorText !== ""
        sourceComponent: ErrorReportCard {
            objectName: "mentionsError"
            compact: true
            error: sheet.mentions ? sheet.mentions.errorText : ""
        }
    }
    ListView {
        id: list
        objectName: "mentionsList"
        y: 64
        width: parent.width
        height: parent.height - y
        clip: true
        model: sheet.mentions ? sheet.mentions.entries : []
        delegate: Item {
            id: entry
            required property var modelData
            required property int index
            objectName: "mentionRow_" + modelData.itemId
            width: list.width
            height: 88
            Rectangle {
                anchors.fill: parent
                color: entryTap.pressed ? Theme.surfaceContainerHigh : "transparent"
            }
            Rectangle {
                x: 16
                y: 14
                width: 40
                height: 40
                radius: 20
                color: Theme.secondaryContainer
                Icon {
                    anchors.centerIn: parent
                    codePoint: 0xE0E6
                    size: 18
                    color: Theme.onSurface
                }
            }
            Column {
                x: 72
                y: 10
                width: parent.width - x - 36
                spacing: 2
                Row {
                    width: parent.width
                    spacing: 6
                    ThemedText {
                        width: Math.min(implicitWidth, parent.width - kind.implicitWidth - 6)
                        text: entry.modelData.sender
                        textStyle: Theme.bodyMedium
                        elide: Text.ElideRight
                    }
                    ThemedText {
                        id: kind
                        anchors.verticalCenter: parent.verticalCenter
                        text: entry.modelData.kindLabel
                        textStyle: Theme.labelSmall
                        color: Theme.primary
                    }
                }
                ThemedText {
                    width: parent.width
                    text: entry.modelData.place
                    textStyle: Theme.labelMedium
                    color: Theme.onSurfaceVariant
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                ThemedText {
                    width: parent.width
                    text: entry.modelData.body
                    textStyle: Theme.bodySmall
                    elide: Text.ElideRight
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                }
                ThemedText {
                    visible: text !== ""
                    text: entry.modelData.time
                    textStyle: Theme.labelSmall
                    color: Theme.onSurfaceVariant
                }
            }
            Rectangle {
                objectName: "mentionUnreadDot"
                visible: !entry.modelData.read
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                width: 8
                height: 8
                radius: 4
                color: Theme.error
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.outlineVariant
                visible: entry.index < list.count - 1
            }
            TapHandler {
                id: entryTap
                onTapped: {
                    sheet.close()
                    sheet.mentions.open(entry.index)
                }
            }
        }
    }
}
