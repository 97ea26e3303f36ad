import QtQuick
import Marovine

// A country's flag in a circle with a surface-coloured ring: the packaged picture, else the
// flag-image service's, else a globe. The flag picture is a little larger than the circle, so it
// fills it without margins; the last picture stays while a new one loads.
Item {
    id: flag
    property string isoCode: ""
    property real size: 18
    readonly property string key: isoCode.trim().toLowerCase()
    readonly property real border: ConnectionFlags.borderWidth(size)
    readonly property string assetSource: CurrentLanguageFlagCodes.assetUrl(key)
    readonly property string serviceSource: CurrentLanguageFlagCodes.serviceUrl(key)
    // Steps down the sources as they fail: 0 the asset, 1 the service, 2 the globe.
    property int fallback: 0
    onKeyChanged: fallback = 0
    readonly property string source: key === "" ? ""
                                   : fallback === 0 && assetSource !== "" ? assetSource
                                   : fallback <= 1 && serviceSource !== "" ? serviceSource : ""
    readonly property bool showsGlobe: source === "" || picture.status === Image.Error

    width: size
    height: size

    Rectangle {
        objectName: "hometownFlagRing"
        anchors.fill: parent
        radius: width / 2
        color: Theme.surface
    }
    Rectangle {
        id: disc
        anchors.fill: parent
        anchors.margins: flag.border
        radius: width / 2
        color: Theme.surfaceContainerHighest
        // The square picture, unpainted: the circle below draws it.
        Item {
            id: frame
            anchors.fill: parent
            opacity: 0
            clip: true
            Image {
                id: picture
                objectName: "hometownFlagImage"
                anchors.centerIn: parent
                width: flag.size * 1.28
                height: width
                source: flag.source
                fillMode: Image.PreserveAspectCrop
                sourceSize: Qt.size(width * 2, height * 2)
                asynchronous: true
                cache: true
                onStatusChanged: {
                    if (status === Image.Ready) round.refresh()
                    if (status !== Image.Error) return
                    flag.fallback = source.toString() === flag.assetSource ? 1 : 2
                }
            }
        }
        CirclePicture {
            id: round
            anchors.fill: parent
            source: frame
            visible: !flag.showsGlobe && picture.status === Image.Ready
        }
        Icon {
            objectName: "hometownFlagGlobe"
            anchors.centerIn: parent
            visible: flag.showsGlobe
            size: flag.size / 2
            codePoint: 0xe894
            color: Theme.onSurfaceVariant
        }
    }
}
