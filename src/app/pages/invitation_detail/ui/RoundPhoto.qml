import QtQuick
import Marovine

// A circular photo from a URL; a person outline on a disc while it loads, when it fails or when
// there is no URL.
Item {
    id: avatar
    property string url
    property real side: 42
    implicitWidth: side
    implicitHeight: side

    // The address comes from a document a member wrote: it loads only through the checks.
    CheckedPicture {
        id: checked
        url: avatar.url
    }
    Image {
        id: photo
        anchors.fill: parent
        opacity: 0
        source: checked.source
        sourceSize.width: avatar.side * 2
        sourceSize.height: avatar.side * 2
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        // The circle draws a picture of the image, taken again once the image is there.
        onStatusChanged: if (status === Image.Ready) clipped.refresh()
    }
    CirclePicture {
        id: clipped
        anchors.fill: parent
        source: photo
        visible: photo.status === Image.Ready
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        visible: photo.status !== Image.Ready
        color: Theme.surfaceContainerHighest
        Icon {
            anchors.centerIn: parent
            codePoint: 0xE7FF
            size: avatar.side * 0.6
            color: Theme.onSurfaceVariant
        }
    }
}
