import QtQuick
import Marovine

// One invitation as a plain card in its palette colour: name, time, place and state; expanded,
// its icon row too. Tapping it expands or collapses it.
Rectangle {
    id: card
    property string name
    property string startText
    property string place
    property string status
    property color cardColor: Theme.tertiary
    property string mainIcon
    property var secondaryIcons: []
    property bool expanded: false
    signal toggled()
    // Dark ink on the light card colours (yellow, aqua), white on the others.
    readonly property color ink: Theme.luminance(color) > 0.5 ? "#1C1B1F" : "#FFFFFF"

    radius: 16
    color: cardColor.a > 0 ? cardColor : Theme.tertiary
    implicitHeight: content.implicitHeight + 32
    height: implicitHeight
    Behavior on height { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }

    Column {
        id: content
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 2
        ThemedText {
            objectName: "cardName"
            width: parent.width
            text: card.name
            textStyle: Theme.titleMedium
            color: card.ink
            elide: Text.ElideRight
        }
        InvitationInfoItem {
            objectName: "cardTime"
            width: parent.width
            visible: card.startText !== ""
            iconCodePoint: 0xE8B5  // schedule
            iconColor: card.ink
            text: card.startText
            textColor: card.ink
        }
        InvitationInfoItem {
            objectName: "cardPlace"
            width: parent.width
            visible: card.place !== ""
            iconCodePoint: 0xE0C8  // location_on
            iconColor: card.ink
            text: card.place
            textColor: card.ink
        }
        ThemedText {
            objectName: "cardState"
            text: card.status
            textStyle: Theme.labelMedium
            color: card.ink
        }
        DescribeIcons {
            objectName: "cardIcons"
            visible: card.expanded && tags.length > 0
            width: parent.width
            mainTag: card.mainIcon
            secondaryTags: card.secondaryIcons
            color: card.ink
        }
    }
    TapHandler { onTapped: card.toggled() }
}
