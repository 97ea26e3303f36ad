import QtQuick
import Marovine

// The venue profile page: it makes the page's controller for the route's venue and shows
// VenueProfileView over it. `backRequested` is its way back.
Rectangle {
    id: page
    objectName: "venueProfilePage"
    color: Theme.pageBackground
    property string presenceId: ""
    signal backRequested

    VenueProfileRegistration {
        id: registration
        presenceId: page.presenceId
    }
    VenueProfileView {
        anchors.fill: parent
        logic: registration.logic
        onBackRequested: page.backRequested()
    }
}
