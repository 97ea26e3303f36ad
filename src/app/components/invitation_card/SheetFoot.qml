import QtQuick
import Marovine

// The foot of the card's sheets: cancel and OK at the end.
Row {
    id: foot
    property string okText: Tr.t("ok")
    property string okName: "sheetOk"
    signal cancelled()
    signal confirmed()
    anchors.right: parent ? parent.right : undefined
    SheetTextButton { objectName: "sheetCancel"; text: Tr.t("cancel"); onClicked: foot.cancelled() }
    SheetTextButton { objectName: foot.okName; text: foot.okText; onClicked: foot.confirmed() }
}
