import QtQuick
import Marovine

// An activity's cover photo behind a card's content, darkened from top to bottom so that white
// text reads on any photo; a flat fill stands in while it loads or when it fails.
Image {
    property string url
    source: url
    fillMode: Image.PreserveAspectCrop
    asynchronous: true
    Rectangle {
        anchors.fill: parent
        z: -1
        color: Theme.dark ? "#2A2A2E" : "#E2E6EF"
    }
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(0, 0, 0, Theme.dark ? 0.45 : 0.28) }
            GradientStop { position: 1; color: Qt.rgba(0, 0, 0, Theme.dark ? 0.72 : 0.52) }
        }
    }
}
