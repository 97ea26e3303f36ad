import QtQuick
import Marovine

// A country's flag in a rounded badge: the shipped picture, else the flag-image service's when
// one is set, else, where `emojiFallback` asks for it, the flag's emoji (the two
// regional-indicator letters of a two-letter code), else a globe. The old picture stays while a new one loads. Its parts are named after the badge
// ("<name>Image", "<name>Emoji", "<name>Globe").
Item {
    id: badge
    // The two-letter country code, in either case; "" shows the globe.
    property string code: ""
    readonly property string key: code.toLowerCase()
    readonly property string assetSource: CurrentLanguageFlagCodes.assetUrl(key)
    // The width of the flag-image service's picture.
    property int serviceWidth: 160
    readonly property string serviceSource: CurrentLanguageFlagCodes.serviceUrl(key, serviceWidth)
    property real globeSize: Math.round(Math.min(width, height) * 0.62)
    // Steps down the sources as they fail: 0 the asset, 1 the service, 2 none.
    property int fallback: 0
    onKeyChanged: fallback = 0
    readonly property string source: fallback === 0 && assetSource !== "" ? assetSource
                                   : fallback <= 1 && serviceSource !== "" ? serviceSource : ""
    readonly property real radius: height / 2
    // What the badge is drawn on.
    property color backdrop: Theme.surfaceContainerHighest
    property bool emojiFallback: false
    // The emoji flag of a two-letter code: each letter raised to its regional indicator.
    readonly property string emoji: {
        if (!emojiFallback) return ""
        const letters = code.toUpperCase()
        if (!/^[A-Z]{2}$/.test(letters)) return ""
        const indicatorOffset = 0x1F1E6 - 0x41
        return String.fromCodePoint(letters.charCodeAt(0) + indicatorOffset,
                                    letters.charCodeAt(1) + indicatorOffset)
    }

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
        color: badge.backdrop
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
        Text {
            objectName: badge.objectName + "Emoji"
            anchors.centerIn: parent
            visible: !flag.visible && badge.emoji !== ""
            textFormat: Text.PlainText
            // Scaled down to fit the badge.
            font.pixelSize: Math.round(Math.min(badge.width, badge.height) * 0.7)
            lineHeight: 1.0
            text: badge.emoji
        }
        Icon {
            objectName: badge.objectName + "Globe"
            anchors.centerIn: parent
            visible: !flag.visible && badge.emoji === ""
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
