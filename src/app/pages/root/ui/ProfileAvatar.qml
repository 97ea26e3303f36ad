import QtQuick
import Marovine

// The profile slot: the member's photo in a circle (ringed when the tab is shown), or the person
// symbol on a tile while there is no photo.
Item {
    id: avatar
    property bool selected: false
    width: 54
    height: 54

    DockTile {
        anchors.centerIn: parent
        visible: photo.status !== Image.Ready
        selected: avatar.selected
        codePoint: 0xf0d3
    }
    // The address comes from a document a member wrote: it loads only through the checks.
    CheckedPicture {
        id: checked
        url: RootLogic.memberPhotoUrl
    }
    Image {
        id: photo
        width: 48
        height: 48
        anchors.centerIn: parent
        source: checked.source
        sourceSize: Qt.size(96, 96)
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        opacity: 0
        // The circle draws a picture of the image, taken again once the image is there.
        onStatusChanged: if (status === Image.Ready) circle.refresh()
    }
    CirclePicture {
        id: circle
        anchors.centerIn: parent
        width: 48
        height: 48
        source: photo
        visible: photo.status === Image.Ready
    }
    Rectangle {
        anchors.centerIn: parent
        visible: avatar.selected && photo.status === Image.Ready
        width: 48
        height: 48
        radius: 24
        color: "transparent"
        border.width: 3
        border.color: Theme.tertiaryContainer
    }
}
