import QtQuick
import Marovine

// The theme mode page: an app bar titled with the page's name over ThemeModeView. The router
// shows it; `backRequested` is its way back.
Rectangle {
    id: page
    objectName: "themeModePage"
    color: Theme.pageBackground
    signal backRequested

    Rectangle {
        id: appBar
        width: parent.width
        height: 56
        color: Theme.appBarBackground

        MouseArea {
            objectName: "themeModeBack"
            width: 48
            height: 48
            x: 4
            anchors.verticalCenter: parent.verticalCenter
            Accessible.role: Accessible.Button
            onClicked: page.backRequested()
            Icon {
                anchors.centerIn: parent
                codePoint: 0xE5C4
                size: 24
                color: Theme.appBarIconColor
            }
        }
        ThemedText {
            objectName: "themeModeTitle"
            x: 56
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - x - 16
            elide: Text.ElideRight
            textStyle: Theme.titleLarge
            text: Tr.t("settingThemeMode")
        }
    }
    ThemeModeView {
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
}
