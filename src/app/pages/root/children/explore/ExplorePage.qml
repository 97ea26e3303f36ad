import QtQuick
import Marovine

// The Explore tab's page: it makes the tab's controller (or takes the registered one) and shows
// ExploreView over it. The root page hosts it by its name.
Rectangle {
    id: page
    objectName: "explorePage"
    color: Theme.pageBackground

    ExploreRegistration { id: registration }

    ExploreView {
        anchors.fill: parent
        logic: registration.logic
    }
}
