import QtQuick
import Marovine

// A member's photo in a rounded 60 × 60 square; a person symbol while it loads, when it fails and
// when there is none. The corners are rounded by a mask in the colour behind the row.
Rectangle {
    id: avatar
    property string photoUrl: ""
    property real size: 60
    property color backdrop: Theme.pageBackground
    width: size
    height: size
    radius: 12
    color: Theme.surfaceContainerHighest

    // The address comes from a document a member wrote: it loads only through the checks.
    CheckedPicture {
        id: checked
        url: avatar.photoUrl.trim()
    }
    Image {
        id: photo
        objectName: "personAvatarPhoto"
        anchors.fill: parent
        visible: status === Image.Ready
        source: checked.source
        sourceSize: DisplayImageDecode.square(avatar, avatar.size)
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
    }
    CornerMask {
        anchors.fill: parent
        visible: photo.visible
        radius: avatar.radius
        color: avatar.backdrop
    }
    Icon {
        objectName: "personAvatarPlaceholder"
        anchors.centerIn: parent
        visible: !photo.visible
        codePoint: 0xe7fd
        size: avatar.size * 0.5
        color: Theme.onSurfaceVariant
    }
}
