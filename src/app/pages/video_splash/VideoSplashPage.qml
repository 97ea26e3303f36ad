import QtQuick
import Marovine

// The first page of every cold start. It has its own controller for as long as it is open; the
// controller replaces the whole stack, this page included, when the splash is over.
Item {
    id: page
    objectName: "videoSplashPage"

    VideoSplashRegistration {
        id: registration
    }
    VideoSplashView {
        anchors.fill: parent
        logic: registration.logic
    }
}
