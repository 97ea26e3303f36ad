import QtQuick
import Marovine

// One widget of the catalogue: title (with "added" once installed), description and its icon in
// a cookie shape. Only a widget that can still be added reacts to taps.
Rectangle {
    id: card
    property string title
    property string body
    property int codePoint: 0
    property bool selected: false
    property bool added: false
    property bool selectable: false
    signal tapped
    width: parent ? parent.width : 0
    height: Math.max(96, textColumn.height + 32)
    radius: 28
    color: Theme.surfaceContainerHigh
    border.width: selected ? 2 : 0
    border.color: Theme.primary
    Behavior on border.width { NumberAnimation { duration: 200 } }
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.selected: selected

    Column {
        id: textColumn
        x: 20
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - 20 - 16 - 12 - cookie.width
        spacing: 4
        Flow {
            width: parent.width
            spacing: 8
            ThemedText {
                textStyle: Theme.titleLarge
                font.weight: Font.Medium
                text: card.title
            }
            Rectangle {
                objectName: "addedTag"
                visible: card.added
                height: addedRow.height + 4
                width: addedRow.width + 14
                radius: 8
                color: Theme.secondaryContainer
                Row {
                    id: addedRow
                    x: 6
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Icon {
                        size: 14
                        codePoint: 0xe5ca
                        color: Theme.onSecondaryContainer
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    ThemedText {
                        textStyle: Theme.bodySmall
                        font.weight: Font.Medium
                        color: Theme.onSecondaryContainer
                        text: Tr.t("navSlotAdded")
                    }
                }
            }
        }
        ThemedText {
            width: parent.width
            textStyle: Theme.bodySmall
            color: Theme.onSurfaceVariant
            wrapMode: Text.Wrap
            text: card.body
        }
    }
    Item {
        id: cookie
        width: 64
        height: 64
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        CookieShape {
            anchors.fill: parent
            color: Theme.primary
        }
        Icon {
            anchors.centerIn: parent
            size: 28
            codePoint: card.codePoint
            color: Theme.onPrimary
        }
    }
    TapHandler {
        enabled: card.selectable && !card.added
        onTapped: card.tapped()
    }
}
