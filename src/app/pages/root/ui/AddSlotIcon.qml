import QtQuick
import Marovine

// The add slot: a plus inside four rounded corner brackets.
Item {
    width: 54
    height: 54
    CornerFrame {
        anchors.fill: parent
        color: Theme.onSurface
        radius: 12.6
    }
    Icon {
        anchors.centerIn: parent
        codePoint: 0xe145
        color: Theme.onSurface
    }
}
