import QtQuick
import Marovine

// The address: pick it on the map (a tap moves the marker; the activity's venues are chips that
// find their place), type it and pick one of the places found (it shows on the map, and the
// address card's Save keeps it as it keeps a tapped point), or keep the words as typed (always
// possible, also when no places service answers). "My Location" asks for the device's
// position, which the search looks around. The map shows only with a maps key (the web engine
// loads only then); the sheet is whole without it.
Item {
    id: sheet
    objectName: "addressSheet"
    property AddressEditor editor
    implicitHeight: column.implicitHeight + 24

    Component.onCompleted: {
        mapLogic.start(editor ? editor.point : undefined)
        mapLogic.open()
        if (editor) mapLogic.requestVenues(editor.venueIds)
    }
    MapPickerLogic {
        id: mapLogic
        context: "invitation_card_address"
        addressOnlyAllowed: true
    }
    Connections {
        target: sheet.editor
        function onDone() { sheet.OverlayEntry.close(true) }
        // The device's position and a place picked from the search show on the map; what the
        // picker holds is not started over.
        function onDevicePositionFound(point) { mapLogic.centreOn(point) }
        function onPlaceFound(details) { mapLogic.showPlace(details) }
    }
    Timer {
        id: searchDelay
        interval: 350
        onTriggered: sheet.editor.requestSearch(field.text)
    }
    Column {
        id: column
        x: 16
        width: parent.width - 32
        spacing: 8
        ThemedText { text: Tr.t("addressHint"); textStyle: Theme.titleMedium }
        MapPicker {
            objectName: "addressMapPicker"
            width: parent.width
            height: implicitHeight
            mapHeight: mapLogic.embedActive ? 240 : 120
            picker: mapLogic
            // The sheet's own "My Location" below also steers the search.
            myLocationShown: false
            onSaved: function(result) { sheet.editor.requestUsePicked(result) }
        }
        SheetField {
            id: field
            objectName: "addressField"
            width: parent.width
            text: sheet.editor ? sheet.editor.address : ""
            onTextEdited: searchDelay.restart()
            onAccepted: sheet.editor.requestUseTyped(text)
        }
        Item {
            objectName: "addressMyLocation"
            width: myLocation.implicitWidth + 36
            height: 40
            opacity: sheet.editor && sheet.editor.locating ? 0.5 : 1
            Icon {
                id: myLocationIcon
                anchors.verticalCenter: parent.verticalCenter
                codePoint: 0xE55C
                size: 20
                color: Theme.primary
            }
            ThemedText {
                id: myLocation
                anchors.left: myLocationIcon.right
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: "My Location"
                color: Theme.primary
                textStyle: Theme.labelLarge
            }
            TapHandler { onTapped: sheet.editor.requestDevicePosition() }
        }
        Repeater {
            model: sheet.editor ? sheet.editor.suggestions : []
            delegate: Item {
                required property var modelData
                required property int index
                objectName: "place_" + index
                width: column.width
                height: 48
                Icon { anchors.verticalCenter: parent.verticalCenter; codePoint: 0xE0C8; size: 20 }
                ThemedText {
                    x: 28
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 28
                    text: modelData.text
                    elide: Text.ElideRight
                }
                TapHandler { onTapped: sheet.editor.requestChoose(index) }
            }
        }
        SheetFoot {
            okName: "addressUseTyped"
            onCancelled: sheet.OverlayEntry.close()
            onConfirmed: sheet.editor.requestUseTyped(field.text)
        }
    }
}
