import QtQuick
import Marovine

// A picture message: one picture at its own shape (200 wide, or a 120 square when the shape is
// unknown), or an album grid of up to four cells (a "+n" badge on the fourth), with the caption
// under it. While the member's own pictures are sending (or failed) they show from the local
// files, with a clock or an error mark (the error mark sends them again) and, while they are
// stored, a bar of how far that has come. A tap on an uploaded picture opens the viewer over the
// room's pictures; a long press selects the message. A picture the app refused (too large,
// damaged, cut short) says why under it and is not offered again. A picture loads only through
// the address checks (CheckedPicture), and a local file shows only in the member's own rows: a
// sender's text never names what another member's app reads.
// The corners are rounded by a mask in the page's colour (a clip is only ever rectangular).
Rectangle {
    id: bubble
    property ChatRoomLogic logic: null
    property string messageId: ""
    property var items: []
    property string caption: ""
    // The caption with the search's marks (escaped rich text), "" when it is not a match.
    property string markedCaption: ""
    property real aspectRatio: 0
    property string status: "sent"
    property bool received: true
    property bool tail: true
    signal longPressed

    readonly property bool album: items.length > 1
    readonly property bool localOnly: status === "sending" || status === "failed"
    readonly property real singleWidth: aspectRatio > 0 ? 200 : 120
    readonly property real singleHeight: singleWidth / (aspectRatio > 0 ? aspectRatio : 1)
    readonly property real albumWidth: 260
    readonly property color textColor: received ? Theme.onSurface : Theme.onTertiaryContainer
    // Why the app would not send the picture ("" when it was not refused).
    readonly property string refusal: logic && !received && status === "failed"
                                      ? (logic.images.refusals[messageId] || "") : ""

    width: album ? albumWidth : singleWidth
    height: column.implicitHeight
    radius: 20
    color: received ? Theme.surfaceContainer : Theme.tertiaryContainer

    function localFileUrl(path) { return LocalPicture.source(path) }
    // The tapped picture flies from its cell into the viewer (made for the flight only).
    function flyIntoViewer(image) {
        if (Theme.reduceMotion || image.status !== Image.Ready) return
        flight.active = true
        flight.item.launch(image, bubble.album ? 0 : bubble.aspectRatio)
    }
    Loader {
        id: flight
        active: false
        sourceComponent: PhotoHeroFlight { onLanded: Qt.callLater(() => { flight.active = false }) }
    }
    function isUploaded(item) { return item.indexOf("http") === 0 }
    // What a cell shows while its uploaded picture loads: the local file the room still holds.
    function placeholderOf(index) {
        const path = logic ? logic.images.outgoingImageLocalPath(messageId, index) : ""
        return path !== "" && !isUploaded(path) ? localFileUrl(path) : ""
    }

    Rectangle {
        opacity: bubble.tail ? 1 : 0
        width: bubble.radius; height: bubble.radius
        anchors.bottom: parent.bottom
        anchors.left: bubble.received ? parent.left : undefined
        anchors.right: bubble.received ? undefined : parent.right
        color: bubble.color
    }

    component Picture: Item {
        id: picture
        property string item: ""
        property int itemIndex: 0
        property real decodeWidth: 160
        property string badge: ""
        // Inline components do not see the file's ids.
        property var host: null
        clip: true
        readonly property bool uploaded: item.indexOf("http") === 0
        CheckedPicture {
            id: checked
            url: picture.uploaded ? picture.item : ""
        }
        Rectangle {
            objectName: "imagePlaceholder"
            anchors.fill: parent
            color: Theme.surfaceContainerHighest
        }
        // Made for the member's own rows only (most rows are received and never need it).
        Loader {
            anchors.fill: parent
            active: picture.host !== null && !picture.host.received
            sourceComponent: Image {
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                sourceSize.width: DisplayImageDecode.pixels(picture, picture.decodeWidth)
                // The local file while sending, and under an uploaded picture until it has loaded.
                source: !picture.uploaded ? (picture.host.localOnly ? picture.host.localFileUrl(picture.item) : "")
                                          : remote.status === Image.Ready ? "" : picture.host.placeholderOf(picture.itemIndex)
                visible: status === Image.Ready
            }
        }
        // Decoded at the size it is drawn, so it needs no smaller copies.
        Image {
            id: remote
            objectName: "remoteImage"
            anchors.fill: parent
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            smooth: true
            sourceSize.width: DisplayImageDecode.pixels(picture, picture.decodeWidth)
            source: checked.source
            visible: status === Image.Ready
        }
        Loader {
            anchors.fill: parent
            active: picture.badge !== ""
            sourceComponent: Rectangle {
                color: "#99000000"
                Text {
                    anchors.centerIn: parent
                    text: picture.badge
                    color: "white"
                    font.pixelSize: 22
                    font.weight: 600
                }
            }
        }
        TapHandler {
            onTapped: if (picture.uploaded && !picture.host.localOnly) {
                          picture.host.flyIntoViewer(remote)
                          picture.host.logic.images.openTimelinePhotos(picture.host.messageId, picture.item, picture.itemIndex)
                      }
            onLongPressed: picture.host.longPressed()
        }
    }

    Column {
        id: column
        width: parent.width

        Item {
            id: pictures
            width: parent.width
            height: bubble.album ? grid.height : bubble.singleHeight

            Picture {
                objectName: "singleImage_" + bubble.messageId
                visible: !bubble.album
                width: bubble.singleWidth
                height: bubble.singleHeight
                host: bubble
                item: bubble.items.length > 0 ? bubble.items[0] : ""
                decodeWidth: bubble.singleWidth
            }

            // Rows of 128 with 2 between cells and rows: 1+2, then 3 across, or 3+4.
            Item {
                id: grid
                objectName: "albumGrid_" + bubble.messageId
                visible: bubble.album
                width: parent.width
                readonly property int shown: Math.min(4, bubble.items.length)
                height: shown > 2 ? 258 : 128
                Repeater {
                    model: bubble.album ? grid.shown : 0
                    Picture {
                        required property int index
                        objectName: "albumCell_" + index
                        readonly property bool wide: grid.shown === 3 && index === 2
                        x: wide ? 0 : (index % 2) * (grid.width / 2 + 1)
                        y: index < 2 ? 0 : 130
                        width: wide ? grid.width : grid.width / 2 - 1
                        height: 128
                        host: bubble
                        item: bubble.items[index]
                        itemIndex: index
                        badge: index === 3 && bubble.items.length > 4 ? "+" + (bubble.items.length - 4) : ""
                    }
                }
            }

            // How much of the pictures is stored yet, along the bottom edge while they go out;
            // made only while the member's own pictures are sending.
            Loader {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                active: !bubble.received && bubble.status === "sending"
                sourceComponent: Rectangle {
                    id: uploadTrack
                    objectName: "imageUploadProgress"
                    readonly property var fraction: bubble.logic && bubble.messageId !== ""
                                                    ? bubble.logic.images.uploadProgress[bubble.messageId]
                                                    : undefined
                    visible: fraction !== undefined
                    height: 4
                    color: "#66000000"
                    Rectangle {
                        objectName: "imageUploadProgressBar"
                        width: parent.width * (uploadTrack.fraction !== undefined ? uploadTrack.fraction : 0)
                        height: parent.height
                        color: Theme.primary
                    }
                }
            }

            // The member's own pictures on their way: a clock, or an error that sends them again.
            Loader {
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 6
                active: !bubble.received && bubble.localOnly
                sourceComponent: Rectangle {
                    objectName: "imageStatusMark"
                    width: 22; height: 22; radius: 11
                    color: "#8A000000"
                    Icon {
                        anchors.centerIn: parent
                        codePoint: bubble.status === "failed" ? 0xe001 : 0xe8b5
                        size: 14
                        color: "white"
                    }
                    TapHandler {
                        enabled: bubble.status === "failed" && bubble.messageId !== "" && bubble.refusal === ""
                        onTapped: bubble.logic.images.retryOutgoingImage(bubble.messageId)
                    }
                }
            }
        }

        // The reason in the bubble's own text colour (the error colour is too faint on some
        // bubbles), marked by the error sign.
        Item {
            visible: bubble.refusal !== ""
            width: parent.width
            height: visible ? refusalText.implicitHeight + 8 + (bubble.caption !== "" ? 0 : 10) : 0
            Icon {
                x: 12; y: 9
                codePoint: 0xe001
                size: 14
                color: bubble.textColor
            }
            ThemedText {
                id: refusalText
                objectName: "imageRefusal"
                x: 32; y: 8
                width: parent.width - 44
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: bubble.refusal
                color: bubble.textColor
                textStyle: Theme.bodySmall
            }
        }

        ThemedText {
            objectName: "imageCaption"
            visible: bubble.caption !== ""
            width: parent.width
            leftPadding: 12; rightPadding: 12; topPadding: 8; bottomPadding: 10
            wrapMode: Text.Wrap
            textFormat: bubble.markedCaption !== "" ? Text.RichText : Text.PlainText
            text: bubble.markedCaption !== "" ? bubble.markedCaption : bubble.caption
            color: bubble.textColor
            textStyle: Theme.bodyLarge
        }
    }

    // One small mask a corner, each showing a quarter of a rounded square: one mask over the
    // whole bubble would paint (and hold) a picture as large as the bubble for every row that
    // scrolls in. The tail's corner stays square.
    Repeater {
        model: 4
        Item {
            required property int index
            readonly property bool atRight: index % 2 === 1
            readonly property bool atBottom: index >= 2
            objectName: "imageCorner_" + index
            visible: !(atBottom && bubble.tail && atRight !== bubble.received)
            x: atRight ? bubble.width - width : 0
            y: atBottom ? bubble.height - height : 0
            width: bubble.radius
            height: bubble.radius
            clip: true
            CornerMask {
                x: parent.atRight ? -parent.width : 0
                y: parent.atBottom ? -parent.height : 0
                width: parent.width * 2
                height: parent.height * 2
                radius: bubble.radius
                color: Theme.pageBackground
            }
        }
    }
}
