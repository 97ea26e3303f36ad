import QtQuick
import Marovine

// A member's round avatar from a photo URL: a disc in a colour hashed from the URL while the
// photo loads, the photo fading in over it, and the disc with a person glyph when there is no URL
// or the photo cannot be had (never an error text). The photo cache warms each new URL.
Item {
    id: avatar
    property alias photoUrl: photoState.photoUrl
    property real side: 42
    implicitWidth: side
    implicitHeight: side
    readonly property bool failed: photoState.trimmedUrl === "" || checked.refused || photo.status === Image.Error

    PersonNetworkPhotoState {
        id: photoState
        shown: avatar.visible
    }
    // The address comes from a document a member wrote: it loads only through the checks.
    CheckedPicture {
        id: checked
        url: photoState.trimmedUrl
    }
    Rectangle {
        objectName: "personPhotoPlaceholder"
        anchors.fill: parent
        radius: width / 2
        color: photoState.placeholderColor
        visible: !clipped.visible || clipped.opacity < 1
        Icon {
            objectName: "personPhotoGlyph"
            anchors.centerIn: parent
            visible: avatar.failed
            codePoint: 0xE7FF
            size: Math.max(16, Math.min(40, avatar.side * 0.45))
            color: Theme.onSurfaceVariant
        }
    }
    Image {
        id: photo
        anchors.fill: parent
        opacity: 0
        // No request at all without a URL.
        source: checked.source
        sourceSize.width: DisplayImageDecode.pixels(avatar, avatar.side)
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        smooth: true
        // The circle draws a picture of the image, taken again once the image is there.
        onStatusChanged: if (status === Image.Ready) clipped.refresh()
    }
    CirclePicture {
        id: clipped
        objectName: "personPhotoImage"
        anchors.fill: parent
        source: photo
        visible: photo.status === Image.Ready
        opacity: visible ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 80 } }
    }
}
