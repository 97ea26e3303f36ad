import QtQuick
import Marovine

// A round photo of the inbox; an empty circle while it loads, when it fails and without one.
Item {
    id: avatar
    property string url: ""
    property real size: 56
    width: size
    height: size

    Rectangle {
        anchors.fill: parent
        radius: avatar.size / 2
        color: Theme.surfaceContainerHighest
        visible: photo.status !== Image.Ready
    }
    // The address comes from a document a member wrote: it loads only through the checks.
    CheckedPicture {
        id: checked
        url: avatar.url
    }
    Image {
        id: photo
        anchors.fill: parent
        source: checked.source
        sourceSize: Qt.size(avatar.size * 2, avatar.size * 2)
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
