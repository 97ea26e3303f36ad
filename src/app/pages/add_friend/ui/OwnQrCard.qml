import QtQuick
import Marovine

// The member's own QR card: the cover photo, the title, the code and the caption "Scan to add me".
Rectangle {
    id: card
    property string title: ""
    property string coverPhoto: ""
    property string image: ""

    height: body.height + 32
    radius: 20
    color: Theme.surfaceContainerHigh
    border.width: 1
    border.color: Theme.outlineVariant

    Column {
        id: body
        y: 16
        x: 16
        width: card.width - 32
        spacing: 10

        Row {
            width: parent.width
            spacing: 10
            Rectangle {
                id: cover
                width: 40
                height: 40
                radius: 20
                clip: true
                color: Theme.surfaceContainerHighest
                Image {
                    id: photo
                    anchors.fill: parent
                    source: card.coverPhoto
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    visible: status === Image.Ready
                }
                Icon {
                    anchors.centerIn: parent
                    visible: photo.status !== Image.Ready
                    codePoint: 0xE7FD
                    size: 24
                    color: Theme.onSurfaceVariant
                }
            }
            ThemedText {
                objectName: "ownQrTitle"
                anchors.verticalCenter: cover.verticalCenter
                width: parent.width - cover.width - parent.spacing
                elide: Text.ElideRight
                textStyle: Theme.titleMedium
                font.bold: true
                text: card.title
            }
        }
        Rectangle {
            width: parent.width
            height: width
            radius: 12
            color: "white"
            Image {
                objectName: "ownQrCode"
                anchors.fill: parent
                anchors.margins: 8
                source: card.image
                fillMode: Image.PreserveAspectFit
                smooth: false
            }
            // The centre symbol, on a white disc so the code stays readable around it.
            Rectangle {
                anchors.centerIn: parent
                width: 36
                height: 36
                radius: 18
                color: "white"
                visible: card.image !== ""
                Icon {
                    anchors.centerIn: parent
                    codePoint: 0xE7FD
                    size: 26
                    color: "#1B1B1F"
                }
            }
        }
        ThemedText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            textStyle: Theme.bodyMedium
            color: Theme.onSurfaceVariant
            text: "Scan to add me"
        }
    }
}
