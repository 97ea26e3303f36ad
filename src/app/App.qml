import QtQuick
import Marovine

// The app's entry. Loading it runs start-up (AppShell); until start-up hands over only the plain
// launch surface shows. Then the root view shows the router's pages under the dialog layer, on
// the server link's strip while a network server cannot be reached.
Rectangle {
    id: app
    objectName: "appRoot"
    color: Theme.surface

    Binding {
        target: app.Window.window
        when: app.Window.window !== null
        property: "title"
        value: Tr.t("meta_name")
    }

    // Start-up stopped (its backend or its preferences cannot be used): why, where the root view
    // would be. The same text is on the console and in the crash report.
    TextEdit {
        objectName: "launchFailure"
        visible: AppShell.failure !== ""
        anchors.centerIn: parent
        width: Math.max(0, parent.width - 48)
        readOnly: true
        selectByMouse: true
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        horizontalAlignment: TextEdit.AlignHCenter
        font.family: Theme.bodyMedium.family
        font.pointSize: Theme.bodyMedium.pointSize
        color: Theme.onSurface
        text: AppShell.failure
    }

    Loader {
        id: rootViewLoader
        objectName: "rootViewLoader"
        anchors.fill: parent
        active: AppShell.started
        sourceComponent: rootView
    }

    Component {
        id: rootView

        Item {
            id: view
            objectName: "rootView"
            // Creating the root view registers the theme controller, which loads the saved mode.
            readonly property bool themeLoaded: ThemeModeLogic.loaded
            readonly property MarovineRouter router: AppShell.router

            Component.onCompleted: AppShell.rootViewCreated(view)
            Component.onDestruction: AppShell.rootViewRemoved()

            // A tap that no control takes moves the focus away from the focused field.
            TapHandler {
                onTapped: view.forceActiveFocus()
            }

            RouterView {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.bottom: linkBanner.top
                router: view.router
            }

            BackendLinkBanner {
                id: linkBanner
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: implicitHeight
            }

            // Between two stacks (never for long): the surface with a small ring.
            Rectangle {
                anchors.fill: parent
                visible: view.router === null || view.router.depth === 0
                color: Theme.surface
                ProgressRing {
                    anchors.centerIn: parent
                    width: 28
                    height: 28
                    strokeWidth: 2
                }
            }
        }
    }

    // The dialog layer over every screen: toasts, loading overlay, dialogs and sheets.
    OverlayHost {
        anchors.fill: parent
        backdrop: rootViewLoader
    }
}
