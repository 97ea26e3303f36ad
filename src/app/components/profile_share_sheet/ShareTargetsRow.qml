import QtQuick
import Marovine

// The desktop's share targets of a QR presentation: keep it as a picture, copy it as a picture,
// copy the link, and write an e-mail with the link.
Column {
    id: row
    property ShareSheetLogic sheet
    // What the pictures are made of.
    property Item captureArea
    property string downloadText: Tr.t("profileShareDownloadQr")

    spacing: 10

    // A target: its symbol beside its label, or above it in a narrow tile.
    component Target: Rectangle {
        id: target
        property int symbol: 0
        property string label: ""
        property bool primary: false
        property bool tile: false
        signal pressed
        height: tile ? 56 : 40
        radius: tile ? 16 : 20
        color: primary ? Theme.filledButtonBackground : Theme.surfaceContainerHigh
        Grid {
            anchors.centerIn: parent
            columns: target.tile ? 1 : 2
            spacing: target.tile ? 2 : 8
            horizontalItemAlignment: Grid.AlignHCenter
            verticalItemAlignment: Grid.AlignVCenter
            Icon {
                codePoint: target.symbol
                size: 20
                color: caption.color
            }
            ThemedText {
                id: caption
                width: Math.min(implicitWidth, target.width - (target.tile ? 12 : 52))
                elide: Text.ElideRight
                textStyle: target.tile ? Theme.labelMedium : Theme.labelLarge
                color: target.primary ? Theme.filledButtonForeground : Theme.onSurface
                text: target.label
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: caption.color
            opacity: tap.pressed ? 0.12 : 0
        }
        TapHandler {
            id: tap
            onTapped: target.pressed()
        }
    }

    Target {
        objectName: "shareDownload"
        width: row.width
        primary: true
        symbol: 0xF090  // download
        label: row.downloadText
        onPressed: if (row.sheet) row.sheet.savePicture(row.captureArea)
    }
    Row {
        width: row.width
        spacing: 8
        readonly property real third: (width - 2 * spacing) / 3
        Target {
            objectName: "shareCopyLink"
            width: parent.third
            tile: true
            symbol: 0xE157  // link
            label: Tr.t("copyLink")
            onPressed: if (row.sheet) row.sheet.copyLink()
        }
        Target {
            objectName: "shareEmail"
            width: parent.third
            tile: true
            symbol: 0xE158  // mail
            label: Tr.t("email")
            onPressed: if (row.sheet) row.sheet.sendByEmail()
        }
        Target {
            objectName: "shareCopyPicture"
            width: parent.third
            tile: true
            symbol: 0xE3F4  // image
            label: Tr.t("profileShareCopyImage")
            onPressed: if (row.sheet) row.sheet.copyPicture(row.captureArea)
        }
    }
}
