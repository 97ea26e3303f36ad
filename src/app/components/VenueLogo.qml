import QtQuick
import Marovine

// A venue's round logo; the store symbol stands in for a missing or failed image. Given a
// `venueId` it follows that venue's document live (its `logo_url`); otherwise it shows `url`.
Rectangle {
    id: logo
    property string venueId: ""
    property string url: ""
    property real size: 48
    property color glyphColor: Theme.onSurfaceVariant
    // A ring drawn over the picture's edge (a child, so the picture cannot cover it).
    property real borderWidth: 0
    property color borderColor: Theme.outline
    readonly property string shownUrl: venueId.trim() !== "" ? feed.logoUrl : url
    width: size
    height: size
    radius: size / 2
    color: Theme.surfaceContainerHighest

    VenueLogoSource {
        id: feed
        venueId: logo.venueId
    }
    // The address comes from a document a member wrote: it loads only through the checks.
    CheckedPicture {
        id: checked
        url: logo.shownUrl
    }
    Image {
        id: picture
        anchors.fill: parent
        // Drawn through the circle below; a plain clip would leave the corners.
        opacity: 0
        source: checked.source
        sourceSize: DisplayImageDecode.square(logo, logo.size)
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        onStatusChanged: if (status === Image.Ready) round.refresh()
    }
    CirclePicture {
        id: round
        anchors.fill: parent
        source: picture
        visible: picture.status === Image.Ready
    }
    ProgressRing {
        anchors.centerIn: parent
        width: logo.size * 0.35
        height: width
        strokeWidth: 2
        color: Theme.outline
        visible: picture.status === Image.Loading
    }
    Icon {
        objectName: "venueLogoPlaceholder"
        anchors.centerIn: parent
        visible: picture.status !== Image.Ready && picture.status !== Image.Loading
        codePoint: 0xea12
        size: logo.size * 0.55
        color: logo.glyphColor
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        visible: logo.borderWidth > 0
        color: "transparent"
        border.width: logo.borderWidth
        border.color: logo.borderColor
    }
}
