import QtQuick
import Marovine

// The drawer's light/dark switch: sun and clouds when light, moon and stars when dark. A tap
// picks the other fixed mode (never "follow the system").
Item {
    id: toggle
    objectName: "themeMiniSwitch"
    width: 52
    height: 28

    Accessible.role: Accessible.Button
    Accessible.checkable: true
    Accessible.checked: Theme.dark
    Accessible.name: Tr.t(Theme.dark ? "darkMode" : "lightMode")
    Accessible.onPressAction: flip()

    function flip() { ThemeModeLogic.requestThemeMode(Theme.dark ? Theme.Light : Theme.Dark) }

    ThemeMiniSwitchPicture {
        objectName: "themeMiniSwitchPicture"
        anchors.fill: parent
        t: Theme.dark ? 1 : 0
        Behavior on t { NumberAnimation { duration: 320; easing.type: Easing.InOutCubic } }
    }
    MouseArea {
        id: press
        anchors.fill: parent
        onClicked: toggle.flip()
    }
}
