import QtQuick
import Marovine

// The root view. It shows a plain first screen until the app shell's routes take over.
Rectangle {
    id: root
    objectName: "appRoot"
    color: Theme.pageBackground

    // Creating the root view registers the theme controller, which loads the saved mode.
    readonly property bool themeLoaded: ThemeModeLogic.loaded

    Text {
        objectName: "appTitle"
        anchors.centerIn: parent
        text: Tr.t("meta_name")
        textFormat: Text.PlainText
        color: Theme.primary
        font.family: Theme.fontFamily
        font.pixelSize: 36
        font.weight: Font.DemiBold
    }

    // The dialog layer over every screen: toasts, loading overlay, dialogs and sheets.
    OverlayHost {
        anchors.fill: parent
    }
}
