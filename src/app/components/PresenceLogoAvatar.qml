import QtQuick
import Marovine

// A venue's logo as a rounded square, for lists of venues: the logo, else the first gallery photo
// (the caller passes the venue's display logo), else the store symbol. With `showFlag`, the venue's
// country flag sits small and round at the bottom right when the country is known.
Item {
    id: avatar
    property string url: ""
    property string countryCode: ""
    property real size: 44
    property real radius: 10
    property bool showFlag: false
    // What lies around the square, so its rounded corners blend in.
    property color backdrop: Theme.pageBackground
    width: size
    height: size

    // The address comes from a document a member wrote: it loads only through the checks.
    CheckedPicture {
        id: checked
        url: avatar.url
    }
    Rectangle {
        id: square
        anchors.fill: parent
        radius: avatar.radius
        color: Qt.rgba(Theme.surfaceContainerHighest.r, Theme.surfaceContainerHighest.g, Theme.surfaceContainerHighest.b, 0.9)
        Icon {
            anchors.centerIn: parent
            visible: picture.status !== Image.Ready
            codePoint: 0xea12
            size: Math.round(avatar.size * 0.5)
            color: Theme.onSurfaceVariant
        }
        Image {
            id: picture
            objectName: "presenceLogoImage"
            anchors.fill: parent
            source: checked.source
            // Decoded at twice the side: lists show the square sharp on dense screens.
            sourceSize.width: DisplayImageDecode.pixels(avatar, avatar.size * 2)
            sourceSize.height: DisplayImageDecode.pixels(avatar, avatar.size * 2)
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            visible: status === Image.Ready
        }
        CornerMask {
            anchors.fill: parent
            radius: avatar.radius
            color: avatar.backdrop
            visible: picture.visible
        }
    }
    CountryFlag {
        objectName: "presenceLogoFlag"
        visible: avatar.showFlag && avatar.countryCode !== ""
        code: avatar.countryCode
        width: Math.round(avatar.size * 0.42)
        height: width
        x: avatar.size - width + 2
        y: avatar.size - height + 2
    }
}
