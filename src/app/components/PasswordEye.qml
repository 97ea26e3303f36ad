import QtQuick
import Marovine

// The eye over the end of a password field: the open eye while the text shows, the struck one
// while it is hidden.
MouseArea {
    id: eye
    property bool visibleText: false
    signal toggled

    width: 40
    height: 40
    cursorShape: Qt.PointingHandCursor
    onClicked: eye.toggled()

    Icon {
        anchors.centerIn: parent
        codePoint: eye.visibleText ? 0xE8F4 : 0xE8F5
        size: 22
        color: Theme.withOpacity(Theme.onSurface, 0.6)
    }
}
