import QtQuick
import Marovine

// One room of the chats list: its picture, its name with the pin mark and the time of the last
// message, and the last message in one line with the unread dot and the mention count. A tap
// opens the room; a long press (or a right click) asks for the room's menu.
Item {
    id: row
    objectName: "roomRow_" + roomId
    required property string roomId
    required property string kind
    required property string title
    required property string photoUrl
    required property string iconTag
    required property string preview
    required property var timeMicros
    required property bool unread
    required property bool pinned
    required property bool markedUnread
    required property int mentionCount
    required property bool ended
    required property bool host
    property string timeText: ""
    signal opened()
    signal menuRequested()

    implicitHeight: 72

    Rectangle {
        anchors.fill: parent
        color: area.pressed ? Theme.surfaceContainerHigh : "transparent"
    }

    Item {
        id: picture
        x: 16
        width: 48
        height: 48
        anchors.verticalCenter: parent.verticalCenter

        Rectangle {
            anchors.fill: parent
            radius: row.kind === "venue" ? 14 : width / 2
            color: row.kind === "activity"
                   ? (row.ended ? Theme.surfaceContainerHighest : Theme.tertiaryContainer)
                   : Theme.secondaryContainer
            visible: photo.status !== Image.Ready
            ThemedText {
                objectName: "roomInitial"
                anchors.centerIn: parent
                visible: row.kind !== "activity"
                text: row.title.length > 0 ? Theme.initialOf(row.title) : "?"
                textStyle: Theme.titleMedium
                color: Theme.onSecondaryContainer
            }
            DescribeIcon {
                anchors.centerIn: parent
                visible: row.kind === "activity"
                tag: row.iconTag
                borderless: true
                size: 32
                color: row.ended ? Theme.withOpacity(Theme.onSurface, 0.2) : Theme.onTertiaryContainer
            }
        }
        CheckedImage {
            id: photo
            anchors.fill: parent
            url: row.kind !== "activity" ? row.photoUrl : ""
            sourceSize: Qt.size(112, 112)
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            opacity: 0
            onStatusChanged: if (status === Image.Ready) circle.refresh()
        }
        CirclePicture {
            id: circle
            anchors.fill: parent
            source: photo
            visible: photo.status === Image.Ready
        }
    }

    Column {
        anchors.left: picture.right
        anchors.leftMargin: 12
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        Item {
            width: parent.width
            height: titleText.implicitHeight
            Row {
                width: parent.width - time.implicitWidth - 8
                spacing: 4
                ThemedText {
                    id: titleText
                    objectName: "roomTitle"
                    width: Math.min(implicitWidth, parent.width - (pin.visible ? 18 : 0))
                    text: row.title
                    textStyle: Theme.titleMedium
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Icon {
                    id: pin
                    objectName: "roomPin"
                    visible: row.pinned
                    codePoint: 0xF10D  // keep (push pin)
                    size: 14
                    color: Theme.onSurfaceVariant
                    anchors.verticalCenter: titleText.verticalCenter
                }
            }
            ThemedText {
                id: time
                objectName: "roomTime"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: row.timeText
                textStyle: Theme.labelSmall
                color: Theme.onSurfaceVariant
            }
        }
        Item {
            width: parent.width
            height: previewText.implicitHeight
            ThemedText {
                id: previewText
                objectName: "roomPreview"
                width: parent.width - (dot.visible ? 16 : 0) - (mention.visible ? mention.width + 8 : 0)
                text: row.preview
                textStyle: Theme.bodySmall
                color: Theme.onSurfaceVariant
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Rectangle {
                id: mention
                objectName: "roomMention"
                visible: row.mentionCount > 0
                anchors.right: dot.visible ? dot.left : parent.right
                anchors.rightMargin: dot.visible ? 6 : 0
                anchors.verticalCenter: parent.verticalCenter
                width: mentionText.implicitWidth + 10
                height: 16
                radius: 8
                color: Theme.primary
                Text {
                    id: mentionText
                    anchors.centerIn: parent
                    text: "@" + row.mentionCount
                    textFormat: Text.PlainText
                    color: Theme.onPrimary
                    font.pixelSize: 10
                }
            }
            Rectangle {
                id: dot
                objectName: "roomUnreadDot"
                visible: row.unread
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 8
                height: 8
                radius: 4
                color: Theme.error
            }
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: mouse => mouse.button === Qt.RightButton ? row.menuRequested() : row.opened()
        onPressAndHold: row.menuRequested()
    }
}
