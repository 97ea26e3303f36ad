import QtQuick
import Marovine

// What to do with a link tapped in a message: open it ("open") or copy it ("copy").
Item {
    id: sheet
    objectName: "linkActionsSheet"
    property string link: ""
    implicitHeight: column.implicitHeight + 16

    Column {
        id: column
        width: parent.width
        Repeater {
            model: [
                { action: "open", glyph: 0xe89e, text: "Open: " + sheet.link },
                { action: "copy", glyph: 0xe14d, text: Tr.t("copyLink") }
            ]
            Item {
                required property var modelData
                objectName: "linkAction_" + modelData.action
                width: column.width
                height: Math.max(48, label.implicitHeight + 16)
                Icon {
                    id: glyph
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    codePoint: parent.modelData.glyph
                    size: 22
                }
                ThemedText {
                    id: label
                    anchors.left: glyph.right
                    anchors.leftMargin: 16
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: parent.modelData.text
                    maximumLineCount: 2
                    wrapMode: Text.WrapAnywhere
                    elide: Text.ElideRight
                }
                TapHandler { onTapped: sheet.OverlayEntry.close(parent.modelData.action) }
            }
        }
    }
}
