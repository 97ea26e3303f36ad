import QtQuick
import Marovine

// The shell: the six tabs (the body runs under the dock), the navigation dock, the drawer, and
// above them the layer that ends the dock's edit mode on a press anywhere but near a remove
// badge.
Item {
    id: view
    objectName: "rootView"
    property TabsRouter tabs
    // The drawer's language flag is ready when it first opens; again after a change of language.
    readonly property string flagLocale: Tr.locale
    onFlagLocaleChanged: CurrentLanguageFlagCodes.precache(flagLocale)
    Component.onCompleted: CurrentLanguageFlagCodes.precache(flagLocale)

    Binding {
        target: view.tabs
        property: "activeIndex"
        value: RootLogic.tabIndex
        when: view.tabs !== null
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.pageBackground
    }
    TabsView {
        anchors.fill: parent
        tabs: view.tabs
    }

    NavDockRail {
        id: dock
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }

    MouseArea {
        objectName: "editModeLayer"
        anchors.fill: parent
        enabled: RootLogic.dockEditMode
        // Lets every press through: it only ends edit mode when the press is not for a badge.
        onPressed: (mouse) => {
            if (!dock.nearRemoveBadge(mapToItem(null, mouse.x, mouse.y)))
                RootLogic.dockEditMode = false
            mouse.accepted = false
        }
    }

    RootDrawer {
        id: drawer
        anchors.fill: parent
    }
    Connections {
        target: RootLogic
        function onDrawerRequested() { drawer.open() }
    }
}
