import QtQuick
import Marovine

// An information row of the invitations tab: a leading icon, 8 px, then the content when one is
// given, else the text (the hint when there is no text), wrapping. The whole row takes the tap.
Item {
    id: row
    property int iconCodePoint: 0
    property color iconColor: Theme.onSurface
    property string text
    property string hint
    property color textColor: Theme.onSurface
    property Component content: null
    property bool tappable: false
    signal tapped()

    implicitHeight: Math.max(icon.height, label.visible ? label.implicitHeight : loader.implicitHeight) + 16

    Icon {
        id: icon
        y: 8
        codePoint: row.iconCodePoint
        color: row.iconColor
        size: 20
    }
    ThemedText {
        id: label
        objectName: "infoItemText"
        visible: row.content === null
        x: icon.width + 8
        y: 8
        width: row.width - x
        wrapMode: Text.Wrap
        text: row.text !== "" ? row.text : row.hint
        color: row.textColor
    }
    Loader {
        id: loader
        x: icon.width + 8
        y: 8
        width: row.width - x
        active: row.content !== null
        sourceComponent: row.content
    }
    TapHandler {
        enabled: row.tappable
        onTapped: row.tapped()
    }
}
