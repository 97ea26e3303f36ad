import QtQuick
import Marovine

// A plain QR code of a link with a round badge in its middle: the venue's logo, darkened, under
// the store symbol; without a logo the symbol on the light fill. Every measure is a share of the
// side a; the code keeps a floor of 48.
Item {
    id: view
    property string link: ""
    property real side: 200
    property color color: Theme.onSurface
    property string logoUrl: ""
    // What the view lies on. A code lighter than its ground is one that scanners do not read:
    // such a code is drawn in the ground's colour on a plate of its own colour.
    property color ground: Theme.surface
    readonly property bool codeOnPlate: color.hslLightness > ground.hslLightness
    readonly property color codeColor: codeOnPlate ? ground : color

    readonly property real inset: side * 0.018
    readonly property real qrSide: Math.max(48, Math.min(side, side - 2 * inset))
    readonly property real badge: side * 0.213
    readonly property bool hasLogo: logoUrl.trim() !== ""

    width: side
    height: side
    implicitWidth: side
    implicitHeight: side

    Rectangle {
        anchors.fill: parent
        visible: view.codeOnPlate
        radius: view.side * 0.03
        color: view.color
    }
    QrCode {
        objectName: "hollowQrCode"
        anchors.centerIn: parent
        width: view.qrSide
        height: view.qrSide
        text: view.link
        color: view.codeColor
    }
    QrCentreBadge {
        objectName: "hollowQrBadge"
        anchors.centerIn: parent
        width: view.badge
        height: view.badge
        pictureUrl: view.logoUrl
        fill: "#F5F7FD"
        ringColor: view.codeColor
        symbol: 0xE8D1  // store
    }
}
