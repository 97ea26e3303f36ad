import QtQuick
import QtQuick.Controls.Basic as Basic
import Marovine

// Finds a place to browse Explore from: the map (a tap moves its marker there) with the kept
// venues as chips, and the backend's place search; before a search, or when the search is
// unavailable, the recent places and the venues of the catalogue that have a place. Closes with
// {result} (the map's place), {placeId}, {venueId} or {historyId}.
Item {
    id: sheet
    objectName: "venueAwareLocationSheet"
    property ExploreLogic logic: null
    property MapPickerLogic picker: null
    implicitHeight: 900
    Component.onCompleted: {
        if (picker) picker.built()
        if (logic) logic.search("")
    }

    Column {
        id: column
        x: 16
        width: sheet.width - 32
        spacing: 8

        Rectangle {
            width: parent.width
            height: 48
            radius: 24
            color: Theme.surfaceContainerHigh
            Icon {
                id: searchIcon
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                codePoint: 0xE8B6  // search
                color: Theme.onSurfaceVariant
            }
            Basic.TextField {
                id: field
                objectName: "placeSearchField"
                anchors.left: searchIcon.right
                anchors.leftMargin: 8
                anchors.right: parent.right
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                placeholderText: "Start typing to search"
                placeholderTextColor: Theme.onSurfaceVariant
                color: Theme.onSurface
                font.pixelSize: 16
                background: null
                onAccepted: if (sheet.logic) sheet.logic.search(text)
            }
        }
        MapPicker {
            id: mapPicker
            width: parent.width
            height: implicitHeight
            mapHeight: Math.max(200, Math.round(sheet.height * 0.4))
            picker: sheet.picker
            visible: sheet.picker !== null
            onSaved: function(result) { sheet.OverlayEntry.close({result: result}) }
        }
        ThemedText {
            objectName: "placesUnavailableNote"
            visible: sheet.logic !== null && sheet.logic.placesUnavailable
            width: parent.width
            wrapMode: Text.WordWrap
            textStyle: Theme.bodySmall
            color: Theme.onSurfaceVariant
            text: "You can also use the following options"
        }
        ListView {
            objectName: "placeResults"
            width: parent.width
            height: Math.max(0, sheet.height - y - 8)
            clip: true
            model: sheet.logic ? sheet.logic.placeResults : []
            delegate: Rectangle {
                required property var modelData
                required property int index
                objectName: "placeResult_" + index
                width: ListView.view.width
                height: 52
                color: "transparent"
                Icon {
                    id: kind
                    x: 4
                    anchors.verticalCenter: parent.verticalCenter
                    // storefront, history, place
                    codePoint: modelData.venueId ? 0xEA12 : modelData.historyId ? 0xE889 : 0xE55F
                    color: Theme.onSurfaceVariant
                }
                ThemedText {
                    anchors.left: kind.right
                    anchors.leftMargin: 12
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    elide: Text.ElideRight
                    textStyle: Theme.bodyLarge
                    text: modelData.description
                }
                TapHandler {
                    onTapped: sheet.OverlayEntry.close(modelData.venueId
                        ? {venueId: modelData.venueId}
                        : modelData.historyId ? {historyId: modelData.historyId}
                                              : {placeId: modelData.placeId})
                }
            }
        }
    }
}
