import QtQuick
import Marovine

// A venue's QR card in a dialog: its name, the hint, and its link as a hollow QR code with the
// logo in the middle; the share targets under it.
Item {
    id: dialog
    objectName: "commercialQrDialog"
    property ShareSheetLogic sheet
    property string label: ""
    property string hint: ""
    property string logoUrl: ""

    readonly property real cardWidth: Math.max(240, Math.min(360, Window.width - 96))
    readonly property real qrSide: Window.width * 0.55 * 2 / 3

    implicitHeight: column.implicitHeight
    implicitWidth: cardWidth + 48

    Column {
        id: column
        spacing: 16
        padding: 24

        Rectangle {
            id: card
            objectName: "commercialQrCard"
            width: dialog.cardWidth
            height: body.height
            radius: 16
            color: Theme.surface
            Column {
                id: body
                x: 16
                width: parent.width - 32
                Item { width: 1; height: 30 }
                ThemedText {
                    objectName: "commercialQrLabel"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    textStyle: Theme.titleLarge
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    text: dialog.label
                }
                Item { width: 1; height: 12 }
                ThemedText {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    textStyle: Theme.titleSmall
                    wrapMode: Text.Wrap
                    color: Theme.withOpacity(Theme.onSurface, 0.38)
                    text: dialog.hint
                }
                Item { width: 1; height: 24 }
                Item {
                    width: parent.width
                    height: Math.min(dialog.qrSide, parent.width) + 32
                    MarovineHollowQrView {
                        anchors.centerIn: parent
                        side: Math.min(dialog.qrSide, parent.width)
                        link: dialog.sheet ? dialog.sheet.link : ""
                        color: Theme.onSurface
                        logoUrl: dialog.logoUrl
                    }
                }
                Item { width: 1; height: 16 }
            }
        }
        ShareTargetsRow {
            width: dialog.cardWidth
            sheet: dialog.sheet
            captureArea: card
            downloadText: "Download QR Code"
        }
    }
}
