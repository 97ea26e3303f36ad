import QtQuick
import Marovine

// One offer: its title (with an optional text at the row's end), a description, the choices
// given as children, the price over the member's points and a confirm button. The button looks
// disabled while the points do not suffice, but always takes the tap: the controller says why.
Rectangle {
    id: card
    property string title: ""
    property string titleEnd: ""
    property string description: ""
    property string priceText: ""
    property bool affordable: false
    property string confirmName: ""
    default property alias choices: choiceColumn.data
    signal confirmed

    implicitHeight: content.implicitHeight + 32
    radius: 10
    color: Theme.cardColor
    border.width: 1
    border.color: Theme.withOpacity(Theme.shadow, 0.08)

    // The soft shadow under the card.
    Rectangle {
        z: -1
        anchors.fill: parent
        anchors.topMargin: 3
        anchors.bottomMargin: -3
        radius: card.radius
        color: Theme.withOpacity(Theme.shadow, 0.08)
    }
    Column {
        id: content
        x: 16
        y: 16
        width: card.width - 32
        spacing: 8

        Item {
            width: parent.width
            height: Math.max(titleText.implicitHeight, endText.implicitHeight)
            ThemedText {
                id: titleText
                width: parent.width - endText.implicitWidth - 8
                textStyle: Theme.titleLarge
                wrapMode: Text.Wrap
                text: card.title
            }
            ThemedText {
                id: endText
                objectName: "storeCardTitleEnd"
                anchors.right: parent.right
                anchors.verticalCenter: titleText.verticalCenter
                textStyle: Theme.bodyMedium
                color: Theme.primary
                text: card.titleEnd
            }
        }
        ThemedText {
            width: parent.width
            textStyle: Theme.bodySmall
            color: Theme.onSurfaceVariant
            wrapMode: Text.Wrap
            text: card.description
        }
        Column {
            id: choiceColumn
            width: parent.width
            spacing: 4
        }
        Item {
            width: parent.width
            height: confirmButton.height
            ThemedText {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - confirmButton.width - 8
                textStyle: Theme.bodyMedium
                elide: Text.ElideRight
                text: Tr.t("totalPoints") + "  " + card.priceText
            }
            Rectangle {
                id: confirmButton
                objectName: card.confirmName
                anchors.right: parent.right
                width: confirmLabel.implicitWidth + 40
                height: 40
                radius: 20
                color: card.affordable ? Theme.cardColor : Theme.withOpacity(Theme.onSurface, 0.12)
                border.width: 1
                border.color: Theme.outlineVariant
                opacity: confirmTap.pressed ? 0.7 : 1
                ThemedText {
                    id: confirmLabel
                    anchors.centerIn: parent
                    textStyle: Theme.labelLarge
                    color: card.affordable ? Theme.onSurface
                                           : Theme.withOpacity(Theme.onSurface, 0.5)
                    text: Tr.t("confirm")
                }
                MouseArea {
                    id: confirmTap
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: card.confirmed()
                }
            }
        }
    }
}
