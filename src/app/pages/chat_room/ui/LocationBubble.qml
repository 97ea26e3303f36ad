import QtQuick
import Marovine

// A shared place: a map tile of the spot and the place's name under it. A tap on either opens the
// public map search on the point; a long press selects the message.
Rectangle {
    id: bubble
    property string name: ""
    property real latitude: NaN
    property real longitude: NaN
    property bool received: true
    property bool tail: true
    property real maxWidth: 260
    signal openRequested
    signal longPressed

    width: maxWidth
    height: tile.height + label.implicitHeight
    radius: 20
    color: received ? Theme.surfaceContainer : Theme.tertiaryContainer
    clip: true

    Rectangle {
        opacity: bubble.tail ? 1 : 0
        width: bubble.radius; height: bubble.radius
        anchors.bottom: parent.bottom
        anchors.left: bubble.received ? parent.left : undefined
        anchors.right: bubble.received ? undefined : parent.right
        color: bubble.color
    }

    // A drawn tile rather than a live map: a web view per row would stall the list's scrolling.
    Rectangle {
        id: tile
        objectName: "locationTile"
        width: parent.width
        height: 86
        color: Theme.surfaceContainerHighest
        Repeater {
            model: 4
            Rectangle {
                required property int index
                x: 0; y: 14 + index * 20
                width: tile.width; height: 1
                color: Theme.outline
                opacity: 0.25
            }
        }
        Repeater {
            model: 6
            Rectangle {
                required property int index
                x: 20 + index * 48; y: 0
                width: 1; height: tile.height
                color: Theme.outline
                opacity: 0.25
            }
        }
        Icon {
            anchors.centerIn: parent
            anchors.verticalCenterOffset: -8
            codePoint: 0xe0c8
            size: 30
            color: Theme.error
        }
        Rectangle {
            visible: !isNaN(bubble.latitude)
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 4
            width: point.implicitWidth + 12
            height: point.implicitHeight + 4
            radius: height / 2
            color: Theme.surface
            opacity: 0.9
            ThemedText {
                id: point
                objectName: "locationPoint"
                anchors.centerIn: parent
                text: isNaN(bubble.latitude) ? "" : bubble.latitude.toFixed(5) + ", " + bubble.longitude.toFixed(5)
                textStyle: Theme.labelSmall
                color: Theme.onSurfaceVariant
            }
        }
    }
    ThemedText {
        id: label
        objectName: "locationName"
        y: tile.height
        width: parent.width
        leftPadding: 15; rightPadding: 15; topPadding: 16; bottomPadding: 16
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: bubble.name
        color: bubble.received ? Theme.onSurface : Theme.onTertiaryContainer
        textStyle: Theme.bodyLarge
    }
    TapHandler {
        onTapped: bubble.openRequested()
        onLongPressed: bubble.longPressed()
    }
}
