import QtQuick
import Marovine

// A country's flag in a rounded badge: the shipped picture, else the flag-image service's when
// one is set, else a globe. The old picture stays while a new one loads. Its parts are named
// after the badge ("<name>Image", "<name>Globe").
Item {
    id: badge
    // The two-letter country code, in either case; "" shows the globe.
    property string code: ""
    readonly property string key: code.toLowerCase()
    readonly property string assetSource: CurrentLanguageFlagCodes.assetUrl(key)
    readonly property string serviceSource: CurrentLanguageFlagCodes.serviceUrl(key)
    property real globeSize: Math.round(Math.min(width, height) * 0.62)
    // Steps down the sources as they fail: 0 the asset, 1 the service, 2 none.
    property int fallback: 0
    onKeyChanged: fallback = 0
    readonly property string source: fallback === 0 && assetSource !== "" ? assetSource
                                   : fallback <= 1 && serviceSource !== "" ? serviceSource : ""
    readonly property real radius: height / 2

    // One soft shadow: black at 20 %, one point down.
    Rectangle {
        anchors.fill: parent
        anchors.topMargin: 1
        anchors.bottomMargin: -1
        radius: badge.radius
        color: Qt.rgba(0, 0, 0, 0.2)
    }
    Rectangle {
        anchors.fill: parent
        radius: badge.radius
        color: Theme.surfaceContainerHighest
        clip: true
        Image {
            id: flag
            objectName: badge.objectName + "Image"
            anchors.fill: parent
            source: badge.source
            visible: badge.source !== "" && status !== Image.Error
            fillMode: Image.PreserveAspectCrop
            sourceSize: Qt.size(badge.width * 2, badge.height * 2)
            asynchronous: true
            cache: true
            onStatusChanged: {
                if (status !== Image.Error) return
                badge.fallback = source.toString() === badge.assetSource ? 1 : 2
            }
        }
        Icon {
            objectName: badge.objectName + "Globe"
            anchors.centerIn: parent
            visible: !flag.visible
            size: badge.globeSize
            codePoint: 0xe894
            color: Theme.onSurfaceVariant
        }
    }
    // The rounded edge, in front of the picture.
    Rectangle {
        anchors.fill: parent
        radius: badge.radius
        color: "transparent"
        border.width: 0.5
        border.color: Theme.withOpacity(Theme.outlineVariant, 0.6)
    }
}
