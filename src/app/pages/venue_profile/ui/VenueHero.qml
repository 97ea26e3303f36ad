import QtQuick
import Marovine

// The hero carousel: the slide the controller's timer points at, the store symbol when there is no
// usable picture, dots for the slides, and the round back, map and share buttons over it.
Rectangle {
    id: hero
    property var urls: []
    property int index: 0
    signal backRequested
    signal shareRequested
    signal mapRequested
    color: Theme.surfaceContainerHigh
    clip: true

    Image {
        id: slide
        anchors.fill: parent
        source: hero.urls.length > 0 ? hero.urls[Math.min(hero.index, hero.urls.length - 1)] : ""
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        visible: status === Image.Ready
    }
    Icon {
        anchors.centerIn: parent
        visible: slide.status !== Image.Ready
        codePoint: 0xea12
        size: 64
        color: Theme.onSurfaceVariant
    }
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        spacing: 6
        visible: hero.urls.length > 1
        Repeater {
            model: hero.urls.length
            delegate: Rectangle {
                width: 7
                height: 7
                radius: 3.5
                color: Theme.onSurface
                opacity: index === hero.index ? 1 : 0.35
            }
        }
    }
    Rectangle {
        objectName: "venueBack"
        x: 12
        y: 12
        width: 40
        height: 40
        radius: 20
        color: Theme.surfaceContainerLowest
        opacity: 0.9
        Icon {
            anchors.centerIn: parent
            codePoint: 0xe5e0
            color: Theme.onSurface
        }
        TapHandler {
            onTapped: hero.backRequested()
        }
    }
    Row {
        anchors.right: parent.right
        anchors.rightMargin: 12
        y: 12
        spacing: 8
        Repeater {
            model: [{ name: "venueMap", glyph: 0xe55b }, { name: "venueShare", glyph: 0xe80d }]
            delegate: Rectangle {
                objectName: modelData.name
                width: 40
                height: 40
                radius: 20
                color: Theme.surfaceContainerLowest
                opacity: 0.9
                Icon {
                    anchors.centerIn: parent
                    codePoint: modelData.glyph
                    color: Theme.onSurface
                }
                TapHandler {
                    onTapped: modelData.name === "venueMap" ? hero.mapRequested() : hero.shareRequested()
                }
            }
        }
    }
}
