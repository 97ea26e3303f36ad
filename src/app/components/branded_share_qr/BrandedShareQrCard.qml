import QtQuick
import Marovine

// A square poster of a share link, every measure a share of its side b: the title, the QR code
// with a round centre symbol, and the caption; with a cover photo, over the photo darkened and
// slightly softened, everything in the light colour.
Item {
    id: card
    property string link: ""
    property string title: ""
    property string caption: ""
    property string coverUrl: ""
    property int icon: 0
    property real side: 300

    readonly property bool hasCover: coverUrl.trim() !== ""
    readonly property color lightColor: "#F5F7FD"
    readonly property color foreground: hasCover ? lightColor : Theme.onTertiaryContainer
    // What the code lies on; a code lighter than its ground is one that scanners (ours among them)
    // do not read, so such a code is drawn in the ground's colour on a plate of its own colour.
    readonly property color codeGround: hasCover ? "#1C1C1C" : Theme.tertiaryContainer
    readonly property bool codeOnPlate: foreground.hslLightness > codeGround.hslLightness
    readonly property string shownTitle: title.trim() !== "" ? title.trim() : "Marovine"
    readonly property string shownCaption: caption.trim() !== "" ? caption.trim()
                                                                 : "Scan to join our events"

    width: side
    height: side
    implicitWidth: side
    implicitHeight: side

    // The layers under the content, clipped to the card's rounded corners.
    Item {
        id: ground
        anchors.fill: parent
        opacity: 0
        Rectangle {
            anchors.fill: parent
            color: card.hasCover ? card.lightColor : Theme.tertiaryContainer
        }
        CheckedImage {
            id: cover
            objectName: "brandedQrCover"
            anchors.fill: parent
            visible: card.hasCover
            url: card.hasCover ? card.coverUrl.trim() : ""
            fillMode: Image.PreserveAspectCrop
            // Decoded at half the card's size and stretched back: the slight softness (a sigma of
            // about 1) of the cover.
            sourceSize.width: Math.max(1, Math.round(card.side / 2))
            asynchronous: true
            smooth: true
            onStatusChanged: if (status === Image.Ready) corners.refresh()
        }
        Rectangle {
            anchors.fill: parent
            visible: card.hasCover
            // Black at 10 % over the photo, then at 36 %.
            color: Qt.rgba(0, 0, 0, 1 - 0.9 * 0.64)
        }
    }
    CirclePicture {
        id: corners
        anchors.fill: parent
        source: ground
        radius: card.side * 0.06
    }

    Column {
        objectName: "brandedQrContent"
        x: card.side * 0.1
        y: card.side * 0.1
        width: card.side * 0.8
        spacing: 0

        Text {
            objectName: "brandedQrTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: card.shownTitle
            textFormat: Text.PlainText
            color: card.foreground
            font.family: Theme.fontFamily
            font.pixelSize: card.side * 0.047
            font.weight: Font.ExtraBold
            lineHeight: 1.1
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            TextShadow {
                objectName: "brandedQrTitleShadow"
                visible: card.hasCover
                of: parent
                blurRadius: 10
            }
        }
        Item { width: 1; height: card.side * 0.04 }
        Item {
            objectName: "brandedQrBox"
            anchors.horizontalCenter: parent.horizontalCenter
            width: card.side * 0.68
            height: width
            Rectangle {
                anchors.fill: parent
                visible: card.codeOnPlate
                radius: card.side * 0.03
                color: card.foreground
            }
            QrCode {
                objectName: "brandedQrCode"
                anchors.fill: parent
                anchors.margins: card.side * 0.018
                text: card.link
                color: card.codeOnPlate ? card.codeGround : card.foreground
            }
            // The centre symbol in its ring, over the cover when there is one.
            QrCentreBadge {
                objectName: "brandedQrCenterIcon"
                visible: card.icon > 0
                anchors.centerIn: parent
                width: card.side * 0.145
                height: width
                pictureUrl: card.coverUrl
                fill: Theme.tertiaryContainer
                ringColor: card.foreground
                symbol: card.icon
                symbolSize: card.side * 0.082
                // The heaviest strokes the shipped symbol fonts have.
                symbolGrade: 200
            }
        }
        Item { width: 1; height: card.side * 0.035 }
        Text {
            objectName: "brandedQrCaption"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: card.shownCaption
            textFormat: Text.PlainText
            color: card.foreground
            font.family: Theme.fontFamily
            font.pixelSize: card.side * 0.032
            font.weight: Font.Bold
            lineHeight: 1.15
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            TextShadow {
                objectName: "brandedQrCaptionShadow"
                visible: card.hasCover
                of: parent
                blurRadius: 8
            }
        }
    }
}
