import QtQuick
import Marovine

// The root route's page: the signed-in shell over the route's tabs, bound to the registered
// RootLogic (which outlives the page).
Item {
    id: page
    objectName: "rootPage"
    property TabsRouter tabs
    property bool canGoBack: false
    signal backRequested

    RootView {
        anchors.fill: parent
        tabs: page.tabs
    }
}
