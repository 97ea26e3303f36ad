import QtQuick
import Marovine

// A compact row of one member or waiting guest: the picture (a person outline when there is
// none), the name on one line, and an optional note below it.
Item {
    id: row
    property string name: ""
    property string photoUrl: ""
    property string note: ""
    // The photo's decode size in pixels; none: the picture's side at the screen's scale.
    property int decodePixels: DisplayImageDecode.pixels(row, 42)
    height: 54

    Rectangle {
        id: picture
        width: 42
        height: 42
        radius: 10
        anchors.verticalCenter: parent.verticalCenter
        color: Theme.surfaceContainerHighest
        clip: true
        CheckedImage {
            id: photo
            anchors.fill: parent
            url: row.photoUrl
            sourceSize.width: row.decodePixels
            sourceSize.height: row.decodePixels
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            visible: status === Image.Ready
        }
        Icon {
            anchors.centerIn: parent
            visible: photo.status !== Image.Ready
            codePoint: 0xe7ff
            size: 22
            color: Theme.onSurfaceVariant
        }
    }
    Column {
        anchors.left: picture.right
        anchors.leftMargin: 12
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        ThemedText {
            width: parent.width
            text: row.name
            elide: Text.ElideRight
        }
        ThemedText {
            width: parent.width
            visible: row.note !== ""
            text: row.note
            textStyle: Theme.bodySmall
            color: Theme.tertiary
            elide: Text.ElideRight
        }
    }
}
