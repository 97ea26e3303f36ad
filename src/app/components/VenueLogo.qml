import QtQuick
import Marovine

// A venue's round logo; the store symbol stands in for a missing or failed image.
Rectangle {
    id: logo
    property string url: ""
    property real size: 48
    property color glyphColor: Theme.onSurfaceVariant
    width: size
    height: size
    radius: size / 2
    color: Theme.surfaceContainerHighest
    clip: true

    Image {
        id: picture
        anchors.fill: parent
        source: logo.url
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        visible: status === Image.Ready
    }
    Icon {
        anchors.centerIn: parent
        visible: picture.status !== Image.Ready
        codePoint: 0xea12
        size: logo.size * 0.5
        color: logo.glyphColor
    }
}
