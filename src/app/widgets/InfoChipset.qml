import QtQuick
import Marovine

// `InfoItem.chipset`: a symbol and its texts as chips, 8 px apart and 10 px between lines.
InfoItem {
    id: chipset
    property var texts: []

    TextChipFlow {
        width: parent.width
        spacing: 8
        runSpacing: 10
        texts: chipset.texts
    }
}
