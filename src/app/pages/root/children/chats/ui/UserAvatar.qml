import QtQuick
import QtQuick.Controls.Basic
import Marovine

// A person's round photo with the new-activity dot and the name under it. Without a photo, or
// when it fails, the face is drawn: the name's first character, or a person symbol.
Item {
    id: avatar
    property string name: ""
    property string photoUrl: ""
    signal tapped
    // The drawn face's character; "?" draws a person symbol.
    property string initial: "?"
    width: 56
    height: 56 + 4 + caption.implicitHeight
    Accessible.role: Accessible.Button
    Accessible.name: name

    Rectangle {
        id: face
        width: 56
        height: 56
        radius: 28
        color: Theme.surfaceContainerHighest
        ThemedText {
            objectName: "userAvatarInitial"
            anchors.centerIn: parent
            visible: photo.status !== Image.Ready && photo.status !== Image.Loading && avatar.initial !== "?"
            text: avatar.initial
            font.pixelSize: 22
            font.weight: Font.DemiBold
            color: Theme.primary
        }
        Icon {
            anchors.centerIn: parent
            visible: photo.status !== Image.Ready && photo.status !== Image.Loading && avatar.initial === "?"
            codePoint: 0xE7FD
            size: 28
            color: Theme.onSurfaceVariant
        }
        ProgressRing {
            anchors.centerIn: parent
            visible: photo.status === Image.Loading
            width: 22
            height: 22
        }
    }
    // The address comes from a document a member wrote: it loads only through the checks.
    CheckedPicture {
        id: checked
        url: avatar.photoUrl.trim()
    }
    Image {
        id: photo
        width: 56
        height: 56
        source: checked.source
        sourceSize: Qt.size(112, 112)
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        opacity: 0
        onStatusChanged: if (status === Image.Ready) circle.refresh()
    }
    CirclePicture {
        id: circle
        width: 56
        height: 56
        source: photo
        visible: photo.status === Image.Ready
    }
    LatestActivityCornerBadge {
        x: 56 - width
        y: 56 - height
    }
    ThemedText {
        id: caption
        y: 60
        width: 56
        text: avatar.name
        textStyle: Theme.labelSmall
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        maximumLineCount: 1
        wrapMode: Text.NoWrap
    }
    TapHandler { onTapped: avatar.tapped() }
}
