import QtQuick
import Marovine

// A profile line: a symbol, 16 px, and the content filling the rest, aligned at the top.
Item {
    id: item
    property int codePoint: 0
    property real maximumWidth: parent ? parent.width : 0
    default property alias content: body.data

    implicitWidth: maximumWidth
    implicitHeight: Math.max(24, body.childrenRect.height)

    Icon {
        id: symbol
        codePoint: item.codePoint
        size: 24
        color: Theme.onSurface
    }
    Item {
        id: body
        x: symbol.width + 16
        width: Math.max(0, item.width - x)
        height: childrenRect.height
    }
}
