import QtQuick
import Marovine

// The member's recent places: use the real location, choose a remembered place again, or find a
// new one. Closes with {action: "real"}, {action: "new"} or {id}.
Item {
    id: sheet
    objectName: "virtualLocationHistorySheet"
    property ExploreLogic logic: null
    implicitHeight: column.implicitHeight + 16

    component Entry: Rectangle {
        id: entry
        property int glyph: 0
        property string countryCode: ""
        property string text: ""
        property bool current: false
        signal chosen
        width: column.width
        height: 56
        color: current ? Theme.secondaryContainer : "transparent"
        radius: 12
        Item {
            id: lead
            x: 12
            width: 32
            height: parent.height
            CountryFlag {
                anchors.centerIn: parent
                width: 28
                height: 28
                visible: entry.countryCode !== ""
                code: entry.countryCode
            }
            Icon {
                anchors.centerIn: parent
                visible: entry.countryCode === ""
                codePoint: entry.glyph
                color: entry.current ? Theme.onSecondaryContainer : Theme.onSurface
            }
        }
        ThemedText {
            anchors.left: lead.right
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            elide: Text.ElideRight
            textStyle: Theme.bodyLarge
            color: entry.current ? Theme.onSecondaryContainer : Theme.onSurface
            text: entry.text
        }
        TapHandler { onTapped: entry.chosen() }
    }

    Column {
        id: column
        x: 16
        width: sheet.width - 32
        spacing: 4

        ThemedText {
            height: 40
            verticalAlignment: Text.AlignVCenter
            textStyle: Theme.titleMedium
            text: Tr.t("savedLocations")
        }
        Entry {
            objectName: "historyRealLocation"
            glyph: 0xE55C  // my_location
            text: Tr.t("currentLocation")
            current: sheet.logic !== null && !sheet.logic.virtualLocationEnabled
            onChosen: sheet.OverlayEntry.close({action: "real"})
        }
        Repeater {
            model: sheet.logic ? sheet.logic.history : []
            Entry {
                required property var modelData
                required property int index
                objectName: "historyEntry_" + index
                glyph: 0xE55F  // place
                countryCode: modelData.countryCode
                text: modelData.address
                current: sheet.logic.virtualLocationEnabled && sheet.logic.address === modelData.address
                onChosen: sheet.OverlayEntry.close({id: modelData.id})
            }
        }
        Entry {
            objectName: "historyNewLocation"
            glyph: 0xE145  // add
            text: Tr.t("createNewLocation")
            onChosen: sheet.OverlayEntry.close({action: "new"})
        }
    }
}
