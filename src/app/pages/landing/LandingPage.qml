import QtQuick
import Marovine

// The landing page: its own controller for as long as it is open; no app bar.
Rectangle {
    id: page
    objectName: "landingPage"
    color: Theme.surface
    signal backRequested

    LandingRegistration {
        id: registration
    }
    LandingView {
        anchors.fill: parent
        logic: registration.logic
    }
}
