import QtQuick
import Marovine

// `InfoItem.chipset`: a symbol and its texts as chips, 8 px apart and 10 px between lines.
InfoItem {
    id: chipset
    property var texts: []

    Flow {
        width: parent.width
        spacing: 8
        Repeater {
            model: chipset.texts
            // Flow has one spacing: each chip carries 2 px more below it for the 10-px line gap.
            delegate: Item {
                required property string modelData
                width: chip.implicitWidth
                height: chip.implicitHeight + 2
                TextChip {
                    id: chip
                    text: parent.modelData
                }
            }
        }
    }
}
