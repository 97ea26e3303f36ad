import QtQuick
import Marovine

// The theme mode page: an app bar titled with the page's name over ThemeModeView. The router
// shows it; `backRequested` is its way back.
Rectangle {
    id: page
    objectName: "themeModePage"
    color: Theme.pageBackground
    signal backRequested

    PageAppBar {
        id: appBar
        width: parent.width
        title: Tr.t("settingThemeMode")
        backButton.objectName: "themeModeBack"
        titleLabel.objectName: "themeModeTitle"
        onBackRequested: page.backRequested()
    }
    ThemeModeView {
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
}
