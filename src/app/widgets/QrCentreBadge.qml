import QtQuick
import Marovine

// The round badge in the middle of a QR code: a picture (cover-fitted, multiplied with black at
// 10 % and covered by black at 36 %) or, without one, a plain fill; a ring of `ringColor` at 92 %
// opacity, 0.055 of the diameter wide; and a symbol on top.
Item {
    id: badge
    property string pictureUrl: ""
    property color fill: "#F5F7FD"
    property color ringColor: Theme.onSurface
    property int symbol: 0
    property real symbolSize: width * 0.56
    property color symbolColor: ringColor
    property int symbolGrade: 0
    readonly property bool hasPicture: pictureUrl.trim() !== ""

    // Drawn only through the disc.
    Item {
        id: ground
        anchors.fill: parent
        opacity: 0
        Rectangle {
            anchors.fill: parent
            color: badge.fill
        }
        CheckedImage {
            objectName: "qrBadgePicture"
            anchors.fill: parent
            visible: badge.hasPicture
            url: badge.hasPicture ? badge.pictureUrl.trim() : ""
            fillMode: Image.PreserveAspectCrop
            sourceSize.width: Math.round(badge.width * 2)
            asynchronous: true
            smooth: true
            onStatusChanged: if (status === Image.Ready) disc.refresh()
        }
        Rectangle {
            anchors.fill: parent
            visible: badge.hasPicture
            // Black at 10 % over the picture, then at 36 %.
            color: Qt.rgba(0, 0, 0, 1 - 0.9 * 0.64)
        }
    }
    CirclePicture {
        id: disc
        objectName: "qrBadgeDisc"
        anchors.fill: parent
        source: ground
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: badge.width * 0.055
        border.color: Qt.rgba(badge.ringColor.r, badge.ringColor.g, badge.ringColor.b, 0.92)
    }
    Icon {
        anchors.centerIn: parent
        visible: badge.symbol > 0
        codePoint: badge.symbol
        size: badge.symbolSize
        grade: badge.symbolGrade
        color: badge.symbolColor
    }
}
