import QtQuick
import Marovine

// The drawer's investor entry: the fixed text "投资人" on the investor role's colour.
Rectangle {
    implicitWidth: label.implicitWidth + 2 * 12
    implicitHeight: label.implicitHeight + 2 * 6
    radius: height / 2
    color: ProfileChips.role("investor").color
    ThemedText {
        id: label
        objectName: "investorChipLabel"
        anchors.centerIn: parent
        textStyle: Theme.labelLarge
        color: "white"
        text: "投资人"
    }
}
