import QtQuick
import Marovine

// An activity's cover photo behind a card's content, darkened from top to bottom so that white
// text reads on any photo; a flat fill stands in while it loads or when it fails. A clip is only
// ever rectangular here, so the page's colour rounds the photo's corners, and the card's thin
// white border is drawn over both.
Item {
    id: backdrop
    property string url
    property real radius: 16
    property color pageColor: Theme.pageBackground

    Rectangle {
        anchors.fill: parent
        color: Theme.dark ? "#2A2A2E" : "#E2E6EF"
    }
    CheckedImage {
        objectName: "coverBackdropPhoto"
        anchors.fill: parent
        url: backdrop.url
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
    }
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(0, 0, 0, Theme.dark ? 0.45 : 0.28) }
            GradientStop { position: 1; color: Qt.rgba(0, 0, 0, Theme.dark ? 0.72 : 0.52) }
        }
    }
    CornerMask {
        anchors.fill: parent
        radius: backdrop.radius
        color: backdrop.pageColor
    }
    Rectangle {
        anchors.fill: parent
        radius: backdrop.radius
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.45)
    }
}
