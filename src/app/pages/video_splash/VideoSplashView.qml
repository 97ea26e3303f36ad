import QtQuick
import Marovine

// The launch splash: a progress ring on the surface colour until the video is ready; then the
// video, seen only through a 100-px circle in the middle of an otherwise plain screen.
Rectangle {
    id: view
    objectName: "videoSplashView"

    property VideoSplashLogic logic
    readonly property bool prepared: logic !== null && logic.isVideoInitialized

    color: Theme.surface

    ProgressRing {
        objectName: "videoSplashProgress"
        anchors.centerIn: parent
        visible: !view.prepared
    }

    // The video at 0.21 of its own size, on 30 % blue where its frame leaves gaps.
    Rectangle {
        objectName: "videoSplashVideoBox"
        anchors.centerIn: parent
        visible: view.prepared
        width: view.logic ? view.logic.videoSize.width * 0.21 : 0
        height: view.logic ? view.logic.videoSize.height * 0.21 : 0
        color: Qt.rgba(0x21 / 255, 0x96 / 255, 0xF3 / 255, 0.3)

        // Made with the player, which loads the media framework (and gives its memory back when
        // it goes), and before the player loads the video, which needs to know where it shows.
        Loader {
            anchors.fill: parent
            active: view.logic !== null && view.logic.hasPlayer
            source: "SplashVideoSurface.qml"
            onLoaded: view.logic.showVideoIn(item)
        }
    }

    CircleHoleClipper {
        objectName: "videoSplashHoleLayer"
        anchors.fill: parent
        visible: view.prepared
        color: Theme.surface
    }
}
