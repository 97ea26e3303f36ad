import QtQuick
import Marovine

// The day of a schedule section: its weekday above its day of the month, on a raised card.
Item {
    id: chip
    property string weekday: ""
    property int dayOfMonth: 0

    width: 64
    height: 64

    // Elevation 1: a soft edge under the card.
    Rectangle {
        anchors.fill: card
        anchors.topMargin: 1
        anchors.bottomMargin: -1
        radius: card.radius
        color: "black"
        opacity: Theme.dark ? 0.4 : 0.12
    }
    Rectangle {
        id: card
        anchors.fill: parent
        radius: 12.8
        color: Theme.dark ? Theme.surfaceContainerLowest : "white"

        Column {
            anchors.centerIn: parent
            ThemedText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: chip.weekday
                textStyle: Theme.labelSmall
                color: Theme.onSurfaceVariant
            }
            ThemedText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: String(chip.dayOfMonth)
                textStyle: Theme.headlineSmall
                font.weight: Font.DemiBold
            }
        }
    }
}
