import QtQuick
import Marovine

// One row of the language page: a title, an optional subtitle and a trailing part (a check mark
// for the shown language, or what the page puts in `trailing`), over a thin bottom border.
Item {
    id: row
    property string title
    property string subtitle
    property bool current: false
    default property alias trailing: trailingParts.data
    signal tapped

    implicitHeight: subtitle === "" ? 52 : 64

    MouseArea {
        anchors.fill: parent
        onClicked: row.tapped()
    }
    Column {
        x: 16
        width: parent.width - 32 - trailingSlot.width - (trailingSlot.width > 0 ? 12 : 0)
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        ThemedText {
            width: parent.width
            elide: Text.ElideRight
            textStyle: Theme.bodyLarge
            text: row.title
        }
        ThemedText {
            width: parent.width
            visible: row.subtitle !== ""
            elide: Text.ElideRight
            textStyle: Theme.bodySmall
            color: Theme.onSurfaceVariant
            text: row.subtitle
        }
    }
    // What the page puts in `trailing`, then the check mark; hidden parts take no room.
    Row {
        id: trailingSlot
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        Row {
            id: trailingParts
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
        }
        Icon {
            id: check
            objectName: "languageCheck"
            anchors.verticalCenter: parent.verticalCenter
            visible: row.current
            codePoint: 0xe5ca
            size: 22
            color: Theme.primary
        }
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 0.5
        color: Theme.withOpacity(Theme.onSurface, 0.12)
    }
}
