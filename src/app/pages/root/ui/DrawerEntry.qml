import QtQuick
import Marovine

// One row of the drawer: a symbol, a title cut to one line (or an element in its place, such as a
// chip; `title` then only names the row for accessibility), and an optional trailing element.
Item {
    id: entry
    property int codePoint: 0
    property string title
    property Component titleElement: null
    default property alias trailing: trailingHolder.data
    signal tapped
    width: parent ? parent.width : 0
    height: 56
    Accessible.role: Accessible.Button
    Accessible.name: title

    Icon {
        id: icon
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        codePoint: entry.codePoint
        color: Theme.onSurface
    }
    ThemedText {
        anchors.left: icon.right
        anchors.leftMargin: 16
        anchors.right: trailingHolder.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        textStyle: Theme.bodyLarge
        text: entry.title
        elide: Text.ElideRight
        maximumLineCount: 1
        visible: entry.titleElement === null
    }
    Loader {
        anchors.left: icon.right
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: entry.titleElement
    }
    Item {
        id: trailingHolder
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: childrenRect.width
        height: childrenRect.height
    }
    TapHandler { onTapped: entry.tapped() }
}
