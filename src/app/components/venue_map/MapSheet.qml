import QtQuick
import Marovine

// The map sheet: the map (made by the Loader only while it can show), or a plain line saying why
// it cannot, and below it the venue list, so the member can always choose the venue. Shown by the
// overlay host, choosing a venue closes the sheet with the venue's id.
Rectangle {
    id: sheet
    objectName: "mapSheet"
    property MapSheetLogic logic
    property VenueSearchLogic venues
    signal chosen(string presenceId)
    color: Theme.surfaceContainerLow
    radius: 24
    implicitHeight: 760

    Component.onCompleted: if (logic) logic.open()

    Item {
        id: mapArea
        width: parent.width
        height: Math.round(parent.height * 0.45)

        Loader {
            id: embedLoader
            objectName: "mapEmbedLoader"
            anchors.fill: parent
            active: sheet.logic && sheet.logic.embedActive
            source: "MapEmbed.qml"
            onLoaded: item.embedUrl = Qt.binding(function() { return sheet.logic.embedUrl })
        }
        Column {
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: 10
            visible: !embedLoader.active
            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                codePoint: sheet.logic && sheet.logic.unavailableReason === "offline" ? 0xe648 : 0xe55b
                size: 40
                color: Theme.onSurfaceVariant
            }
            ThemedText {
                objectName: "mapUnavailable"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: sheet.logic && sheet.logic.unavailableReason === "offline"
                      ? Tr.t("firebaseErrorNetwork") : Tr.t("commercialPresenceSearchHint")
                color: Theme.onSurfaceVariant
            }
        }
    }
    VenueSearchSheet {
        objectName: "mapSheetVenues"
        anchors.top: mapArea.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        logic: sheet.venues
        onChosen: function(presenceId) {
            const venue = sheet.venues ? sheet.venues.venueAddress(presenceId) : ""
            if (sheet.logic) sheet.logic.requestChooseVenue(presenceId, venue)
            sheet.chosen(presenceId)
            if (sheet.OverlayEntry.entryId >= 0) sheet.OverlayEntry.close(presenceId)
        }
    }
}
