import QtQuick
import Marovine

// What a tap on a description link offers: open it, or copy it. Neither closes the sheet.
Item {
    id: sheet
    objectName: "descriptionLinkSheet"
    property string target
    property QtObject logic: null

    implicitHeight: column.implicitHeight + 8

    Column {
        id: column
        width: parent.width
        Repeater {
            model: [
                { id: "open", text: "Open: " + sheet.target },
                { id: "copy", text: Tr.t("copyLink") }
            ]
            delegate: Item {
                id: choice
                required property var modelData
                objectName: "descriptionLink_" + modelData.id
                width: column.width
                height: 52
                ThemedText {
                    x: 16
                    width: parent.width - 32
                    anchors.verticalCenter: parent.verticalCenter
                    textStyle: Theme.bodyLarge
                    elide: Text.ElideMiddle
                    text: choice.modelData.text
                }
                TapHandler {
                    onTapped: {
                        if (choice.modelData.id === "open") sheet.logic.openLinkTarget(sheet.target)
                        else sheet.logic.copyLink(sheet.target)
                    }
                }
            }
        }
    }
}
