import QtQuick
import Marovine

// The flag of the app's language in a rounded badge: the shipped picture, else the flag-image
// service's, else a globe. The old picture stays while a new one loads.
Item {
    id: badge
    width: 38
    height: 28
    readonly property string code: CurrentLanguageFlagCodes.countryFor(Tr.locale)
    readonly property string assetSource: CurrentLanguageFlagCodes.assetUrl(code)
    readonly property string serviceSource: CurrentLanguageFlagCodes.serviceUrl(code)
    // Steps down the sources as they fail: 0 the asset, 1 the service, 2 none.
    property int fallback: 0
    onCodeChanged: fallback = 0
    readonly property string source: fallback === 0 && assetSource !== "" ? assetSource
                                   : fallback <= 1 && serviceSource !== "" ? serviceSource : ""

    // One soft shadow: black at 20 %, one point down.
    Rectangle {
        anchors.fill: parent
        anchors.topMargin: 1
        anchors.bottomMargin: -1
        radius: 14
        color: Qt.rgba(0, 0, 0, 0.2)
    }
    Rectangle {
        id: face
        anchors.fill: parent
        radius: 14
        color: Theme.surfaceContainerHighest
        clip: true
        Image {
            id: flag
            objectName: "languageFlagImage"
            anchors.fill: parent
            source: badge.source
            visible: badge.source !== "" && status !== Image.Error
            fillMode: Image.PreserveAspectCrop
            sourceSize: Qt.size(76, 56)
            asynchronous: true
            cache: true
            onStatusChanged: {
                if (status !== Image.Error) return
                badge.fallback = source.toString() === badge.assetSource ? 1 : 2
            }
        }
        Icon {
            objectName: "languageFlagGlobe"
            anchors.centerIn: parent
            visible: !flag.visible
            size: 17.36
            codePoint: 0xe894
            color: Theme.onSurfaceVariant
        }
    }
    // The rounded edge, in front of the picture.
    Rectangle {
        anchors.fill: parent
        radius: 14
        color: "transparent"
        border.width: 0.5
        border.color: Theme.withOpacity(Theme.outlineVariant, 0.6)
    }
}
