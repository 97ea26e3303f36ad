import QtQuick
import QtQuick.Controls.Basic as Basic
import Marovine

// The room's map sheet: a top card with the close icon alone (the sheet closes without a place),
// the place search under it, and the place picker (the map with its marker, the address card and its save
// chip, which answers with the picked place). While the search has the focus, what it found lies
// over the map, then the other ways to pick a place. It has no drag handle: only the close icon,
// or a tap beside it, closes it.
Item {
    id: sheet
    objectName: "chatMapSheet"
    property MapPickerLogic picker: null
    implicitHeight: Math.round((Window.window ? Window.window.height : 880) * 0.9)
    // The picker is built: the diagnostics get their line, and the map shows when it can.
    Component.onCompleted: if (picker) picker.built()

    // The top card holds one control: the close icon.
    Rectangle {
        id: topCard
        objectName: "chatMapTopCard"
        x: 16
        y: 16
        width: 52
        height: 52
        radius: 16
        color: Theme.surface
        border.width: 1
        border.color: Theme.outlineVariant
        Basic.ToolButton {
            objectName: "chatMapClose"
            width: 44; height: 44
            anchors.centerIn: parent
            background: null
            contentItem: Icon { codePoint: 0xe5cd; size: 22; color: Theme.onSurface }
            onClicked: sheet.OverlayEntry.close()
            Accessible.role: Accessible.Button
            Accessible.name: Tr.t("cancel")
        }
    }
    // The picker's place search, on a card of its own under the top card.
    Rectangle {
        id: searchCard
        objectName: "chatMapSearchCard"
        x: 16
        anchors.top: topCard.bottom
        anchors.topMargin: 8
        width: parent.width - 32
        height: 52
        radius: 16
        color: Theme.surface
        border.width: 1
        border.color: Theme.outlineVariant
        Icon {
            id: searchIcon
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            codePoint: 0xe8b6  // search
            size: 22
            color: Theme.onSurfaceVariant
        }
        Basic.TextField {
            id: searchField
            objectName: "chatMapSearchField"
            anchors.left: searchIcon.right
            anchors.leftMargin: 10
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            placeholderText: "Start typing to search"
            placeholderTextColor: Theme.onSurfaceVariant
            color: Theme.onSurface
            font.pixelSize: 16
            background: null
            onTextEdited: if (sheet.picker) sheet.picker.searchPlaces(text)
        }
    }

    // Over the map while the search has the focus: the places found, then the other ways.
    Rectangle {
        id: searchPanel
        objectName: "chatMapSearchPanel"
        x: 16
        anchors.top: searchCard.bottom
        anchors.topMargin: 8
        width: parent.width - 32
        height: Math.min(options.implicitHeight + 16, sheet.height - y - 16)
        visible: searchField.activeFocus
        z: 5
        radius: 16
        clip: true
        color: Theme.surface
        border.width: 1
        border.color: Theme.outlineVariant
        function done() { searchField.focus = false }

        component OptionRow: Item {
            id: option
            property int codePoint: 0
            property string text: ""
            signal chosen
            width: options.width
            height: 52
            Icon {
                id: optionIcon
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                codePoint: option.codePoint
                color: Theme.onSurfaceVariant
            }
            ThemedText {
                anchors.left: optionIcon.right
                anchors.leftMargin: 12
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                elide: Text.ElideRight
                textFormat: Text.PlainText
                textStyle: Theme.bodyLarge
                text: option.text
            }
            TapHandler { onTapped: option.chosen() }
            Accessible.role: Accessible.Button
            Accessible.name: option.text
        }

        Column {
            id: options
            y: 8
            width: parent.width
            Repeater {
                model: sheet.picker ? sheet.picker.placeResults : []
                OptionRow {
                    required property var modelData
                    required property int index
                    objectName: "chatMapPlaceResult_" + index
                    codePoint: 0xE55F  // place
                    text: modelData.description
                    onChosen: {
                        searchField.text = modelData.description
                        sheet.picker.requestPlaceResult(index)
                        searchPanel.done()
                    }
                }
            }
            ThemedText {
                objectName: "chatMapOptionsTitle"
                x: 12
                width: parent.width - 24
                topPadding: 8
                bottomPadding: 4
                wrapMode: Text.Wrap
                textStyle: Theme.labelMedium
                color: Theme.onSurfaceVariant
                text: "You can also use the following options"
            }
            OptionRow {
                objectName: "chatMapOptionMyLocation"
                codePoint: 0xE55C  // my_location
                text: "My Location"
                onChosen: {
                    sheet.picker.requestMyLocation()
                    searchPanel.done()
                }
            }
        }
    }
    MapPicker {
        id: mapPicker
        objectName: "chatMapPicker"
        x: 16
        anchors.top: searchCard.bottom
        anchors.topMargin: 12
        width: parent.width - 32
        height: implicitHeight
        picker: sheet.picker
        // The search offers the device's position among its options.
        myLocationShown: false
        // What the chips and the address card leave of the sheet goes to the map.
        mapHeight: Math.max(200, sheet.height - searchCard.y - searchCard.height - 12 - 136)
        onSaved: function(result) { sheet.OverlayEntry.close(result) }
    }
}
