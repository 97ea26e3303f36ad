import QtQuick
import Marovine

// A pill in `color` with an optional symbol and a label; symbol and label turn dark grey on a
// light colour (relative luminance above 0.5) and white otherwise.
Rectangle {
    id: chip
    property int codePoint: 0
    // The icon font of `codePoint` when it is not Material Symbols.
    property string iconFamily: ""
    property string label: ""
    readonly property color contentColor: Theme.luminance(color) > 0.5 ? "#FF1D1D1D" : "#FFFFFFFF"

    implicitWidth: row.implicitWidth + 2 * 10
    implicitHeight: row.implicitHeight + 2 * 5
    radius: Math.min(999, height / 2)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 0
        Icon {
            visible: chip.codePoint > 0
            anchors.verticalCenter: parent.verticalCenter
            codePoint: chip.codePoint
            family: chip.iconFamily
            size: 14
            color: chip.contentColor
        }
        Item {
            width: chip.codePoint > 0 ? 6 : 1
            height: 1
        }
        ThemedText {
            objectName: "iconChipLabel"
            anchors.verticalCenter: parent.verticalCenter
            textStyle: Theme.labelMedium
            color: chip.contentColor
            text: chip.label
        }
    }
}
