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

    // While a network server cannot be reached: why changes are not arriving, and that the
    // member's own are kept. Touches pass through to the tabs.
    Rectangle {
        objectName: "backendLinkBanner"
        visible: RootLogic.backendLink !== ""
        // Above the dock, where it hides no page's title or actions.
        anchors.bottom: dock.top
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottomMargin: 8
        width: Math.min(parent.width - 32, bannerText.implicitWidth + 32)
        height: bannerText.implicitHeight + 12
        radius: height / 2
        color: RootLogic.backendLink === "offline" ? Theme.errorContainer : Theme.surfaceContainerHighest
        ThemedText {
            id: bannerText
            objectName: "backendLinkText"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.parent.width - 64)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: RootLogic.backendLink === "offline" ? Tr.t("backendLinkOffline")
                                                      : Tr.t("backendLinkConnecting")
            textStyle: Theme.bodySmall
            color: RootLogic.backendLink === "offline" ? Theme.onErrorContainer : Theme.onSurface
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
