import QtQuick
import Marovine

// One row of the account-and-security list: its title, an optional line under it, a line below.
Item {
    id: row
    property string title: ""
    property string subtitle: ""
    signal tapped

    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(56, texts.implicitHeight + 24)

    Column {
        id: texts
        x: 24
        width: parent.width - 48 - chevron.width
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        ThemedText {
            width: parent.width
            wrapMode: Text.Wrap
            textStyle: Theme.bodyLarge
            text: row.title
        }
        ThemedText {
            objectName: row.objectName + "Subtitle"
            visible: row.subtitle !== ""
            width: parent.width
            wrapMode: Text.Wrap
            textStyle: Theme.bodySmall
            color: Theme.onSurfaceVariant
            text: row.subtitle
        }
    }
    Icon {
        id: chevron
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        codePoint: 0xE5CC
        size: 20
        color: Theme.onSurfaceVariant
    }
    Rectangle {
        anchors.bottom: parent.bottom
        x: 24
        width: parent.width - 48
        height: 1
        color: Theme.outlineVariant
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: row.tapped()
    }
}
