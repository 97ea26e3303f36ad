import QtQuick
import Marovine

// For how long a message stays pinned; closes with 0, 1 or 2 (24 hours, 7 days, 30 days). With
// `unpinOnly` it offers only to unpin, and closes with -1 for it.
Item {
    id: sheet
    objectName: "pinDurationSheet"
    property bool unpinOnly: false
    implicitHeight: column.implicitHeight + 16

    Column {
        id: column
        width: parent.width
        ThemedText {
            visible: !sheet.unpinOnly
            x: 16; height: 48
            verticalAlignment: Text.AlignVCenter
            text: Tr.t("pinMessageTitle")
            textStyle: Theme.titleMedium
        }
        Repeater {
            model: sheet.unpinOnly ? [Tr.t("unpin")]
                                   : [Tr.t("pinDuration24h"), Tr.t("pinDuration7d"), Tr.t("pinDuration30d")]
            Item {
                required property string modelData
                required property int index
                objectName: "pinChoice_" + index
                width: column.width
                height: 48
                Row {
                    x: 16
                    spacing: 12
                    anchors.verticalCenter: parent.verticalCenter
                    Icon { codePoint: 0xf10d; size: 20; anchors.verticalCenter: parent.verticalCenter }
                    ThemedText { text: modelData; anchors.verticalCenter: parent.verticalCenter }
                }
                TapHandler { onTapped: sheet.OverlayEntry.close(sheet.unpinOnly ? -1 : parent.index) }
            }
        }
    }
}
