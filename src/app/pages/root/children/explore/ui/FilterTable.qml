import QtQuick
import Marovine

// A table of options, `perRow` a row, the selected one filled; a tapped cell runs `tapped` with its
// option. `labelOf(option, selected)` gives a cell's text.
Item {
    id: table
    property var options: []
    property int perRow: 2
    property var selected: null
    property var labelOf: function(option, selected) { return String(option) }
    signal tapped(var option)

    readonly property color lineColor: Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.5)
    readonly property real cellWidth: Math.floor((width - (perRow + 1)) / perRow)

    implicitHeight: grid.implicitHeight + 2

    // The lines between and around the cells are this colour showing through 1-px gaps; whole
    // pixels keep them sharp.
    Rectangle {
        width: grid.width + 2
        height: grid.height + 2
        color: table.lineColor
    }

    Grid {
        id: grid
        x: 1
        y: 1
        columns: table.perRow
        spacing: 1
        Repeater {
            model: table.options
            Rectangle {
                id: cell
                required property var modelData
                readonly property bool chosen: table.selected === modelData
                objectName: "filterTableCell_" + modelData
                width: table.cellWidth
                height: label.implicitHeight + 32
                color: chosen ? Theme.primary : Theme.surface
                Behavior on color { ColorAnimation { duration: 200 } }
                ThemedText {
                    id: label
                    anchors.centerIn: parent
                    width: parent.width - 16
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    textStyle: Theme.labelLarge
                    color: cell.chosen ? Theme.onPrimary : Theme.onSurface
                    text: table.labelOf(cell.modelData, table.selected)
                }
                TapHandler { onTapped: table.tapped(cell.modelData) }
                Accessible.role: Accessible.Button
                Accessible.name: label.text
            }
        }
    }
}
