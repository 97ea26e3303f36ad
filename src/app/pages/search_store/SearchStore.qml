import QtQuick
import Marovine

// The venue search page, pushed from the chat tab's action menu with the hero tag of its search
// bar. `backRequested` is its way back.
Rectangle {
    id: page
    objectName: "searchStorePage"
    color: Theme.pageBackground
    property string heroTag: ""
    signal backRequested

    SearchStoreRegistration {
        id: registration
        heroTag: page.heroTag
    }
    SearchStoreView {
        anchors.fill: parent
        logic: registration.logic
        onBackRequested: page.backRequested()
    }
}
