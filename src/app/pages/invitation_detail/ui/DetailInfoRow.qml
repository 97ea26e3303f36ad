import QtQuick
import Marovine

// A detail of the activity: a leading glyph and what it says. Without a glyph the row is
// indented as far as the glyphs.
Item {
    id: row
    property int codePoint: 0
    property bool alignTop: false
    default property alias content: body.data

    width: parent ? parent.width : 0
    implicitHeight: Math.max(28, body.childrenRect.height) + 12

    Icon {
        visible: row.codePoint !== 0
        x: 16
        y: row.alignTop ? 6 : (row.height - height) / 2
        codePoint: row.codePoint
        size: 22
        color: Theme.onSurfaceVariant
    }
    Item {
        id: body
        x: 16 + 22 + 16
        width: row.width - x - 16
        height: childrenRect.height
        y: row.alignTop ? 6 : (row.height - height) / 2
    }
}
