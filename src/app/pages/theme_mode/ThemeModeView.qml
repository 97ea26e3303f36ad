import QtQuick
import Marovine

// The three theme choices side by side (light, dark, follow the system), at most 480 px wide,
// following the registered ThemeModeLogic.
Item {
    id: view
    objectName: "themeModeView"

    readonly property var options: [
        { mode: Theme.Light, label: "lightMode", scene: ThemeScenePicture.Day, name: "light" },
        { mode: Theme.Dark, label: "darkMode", scene: ThemeScenePicture.Night, name: "dark" },
        { mode: Theme.System, label: "followSystem", scene: ThemeScenePicture.Auto, name: "system" }
    ]

    Row {
        id: row
        y: 16
        width: Math.min(480, Math.max(0, view.width - 32))
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 12

        Repeater {
            model: view.options
            delegate: ThemeTile {
                required property var modelData
                objectName: "themeTile_" + modelData.name
                width: (row.width - 2 * row.spacing) / 3
                scene: modelData.scene
                label: Tr.t(modelData.label)
                selected: ThemeModeLogic.themeMode === ThemeModeLogic.codeOf(modelData.mode)
                onTapped: ThemeModeLogic.requestThemeMode(modelData.mode)
            }
        }
    }
}
