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
    Item {
        id: logoGround
        anchors.centerIn: parent
        width: view.badge
        height: view.badge
        opacity: 0
        Rectangle {
            anchors.fill: parent
            color: "#F5F7FD"
        }
        Image {
            anchors.fill: parent
            visible: view.hasLogo
            source: view.hasLogo ? view.logoUrl.trim() : ""
            fillMode: Image.PreserveAspectCrop
            sourceSize.width: Math.round(view.badge * 2)
            asynchronous: true
            smooth: true
            onStatusChanged: if (status === Image.Ready) logoDisc.refresh()
        }
        Rectangle {
            anchors.fill: parent
            visible: view.hasLogo
            color: Qt.rgba(0, 0, 0, 1 - 0.9 * 0.64)
        }
    }
    CirclePicture {
        id: logoDisc
        objectName: "hollowQrBadge"
        anchors.centerIn: parent
        width: view.badge
        height: view.badge
        source: logoGround
    }
    Rectangle {
        anchors.centerIn: parent
        width: view.badge
        height: view.badge
        radius: width / 2
        color: "transparent"
        border.width: view.badge * 0.055
        border.color: Qt.rgba(view.codeColor.r, view.codeColor.g, view.codeColor.b, 0.92)
    }
    Icon {
        anchors.centerIn: parent
        codePoint: 0xE8D1  // store
        size: view.badge * 0.56
        color: view.codeColor
    }
}
