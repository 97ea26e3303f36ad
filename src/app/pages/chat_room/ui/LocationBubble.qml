import QtQuick
import Marovine

// A shared place: the map of the spot and the place's name under it. A tap on either opens the
// public map search on the point; a long press selects the message. The map is the embedded web
// map, made only while the bubble is in sight and has a map address; without one (no maps key),
// or where the web engine cannot load, a drawn tile with the point stands in.
Rectangle {
    id: bubble
    property string name: ""
    property real latitude: NaN
    property real longitude: NaN
    // The embedded map's address; empty: the drawn tile.
    property url mapUrl
    // The bubble is in the list's sight: the list keeps rows built beyond it, and a web view each
    // would stall the scrolling.
    property bool inSight: false
    readonly property bool mapShown: mapLoader.status === Loader.Ready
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

    Rectangle {
        id: tile
        objectName: "locationTile"
        width: parent.width
        height: 86
        color: Theme.surfaceContainerHighest
        visible: !bubble.mapShown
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
    // The web engine is loaded with the first map in sight, never before.
    Loader {
        id: mapLoader
        objectName: "locationMapLoader"
        width: parent.width
        height: tile.height
        active: bubble.inSight && bubble.mapUrl.toString() !== ""
        source: Qt.resolvedUrl("../../../components/venue_map/MapEmbed.qml")
        onLoaded: item.embedUrl = Qt.binding(function() { return bubble.mapUrl })
    }
    // Over the map: a tap opens the map search while the press still reaches the map, so its own
    // gestures keep working.
    Item {
        width: mapLoader.width
        height: mapLoader.height
        enabled: bubble.mapShown
        TapHandler {
            onTapped: bubble.openRequested()
            onLongPressed: bubble.longPressed()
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
    // The whole bubble while the tile shows; under the map, the map's own handler answers.
    TapHandler {
        onTapped: eventPoint => {
            if (!bubble.mapShown || eventPoint.position.y >= tile.height) bubble.openRequested()
        }
        onLongPressed: if (!bubble.mapShown || point.position.y >= tile.height) bubble.longPressed()
    }
}
