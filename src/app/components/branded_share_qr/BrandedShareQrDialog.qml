import QtQuick
import Marovine

// The branded QR card of a share link in a dialog, its side from the window's shorter side less
// 64 (280 to 360), with the desktop's share targets under it.
Item {
    id: dialog
    objectName: "brandedQrDialog"
    property ShareSheetLogic sheet
    property string title: ""
    property string caption: ""
    property string coverUrl: ""
    property int icon: 0

    readonly property real side: Math.max(280, Math.min(360,
        Math.min(Window.width, Window.height) - 64))

    implicitHeight: column.implicitHeight
    implicitWidth: side + 48

    Column {
        id: column
        spacing: 16
        leftPadding: 24
        rightPadding: 24
        topPadding: 32
        bottomPadding: 32

        BrandedShareQrCard {
            id: card
            objectName: "brandedQrCard"
            side: dialog.side
            link: dialog.sheet ? dialog.sheet.link : ""
            title: dialog.title
            caption: dialog.caption
            coverUrl: dialog.coverUrl
            icon: dialog.icon
        }
        ShareTargetsRow {
            width: dialog.side
            sheet: dialog.sheet
            captureArea: card
        }
    }
}
