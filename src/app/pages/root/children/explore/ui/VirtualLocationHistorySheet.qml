import QtQuick
import Marovine

// The member's recent places: choose one again, go back to the real location, or find a new place.
// A chosen row is applied first and closes the sheet with {action: "chosen"} once it is; the
// other rows close with {action: "real"} or {action: "new"}, and the opener acts once the sheet
// has gone.
Item {
    id: sheet
    objectName: "virtualLocationHistorySheet"
    property ExploreLogic logic: null
    implicitHeight: history.signedIn ? column.implicitHeight + 16 : 0

    VirtualLocationHistoryLogic {
        id: history
        objectName: "virtualLocationHistoryLogic"
        Component.onCompleted: start()
    }

    component Entry: Rectangle {
        id: entry
        property int glyph: 0
        property string countryCode: ""
        property bool useFlag: false
        property string text: ""
        property bool selected: false
        signal chosen
        width: column.width
        height: 56
        color: "transparent"
        radius: 12
        Item {
            id: lead
            x: 4
            width: 40
            height: parent.height
            CountryFlag {
                anchors.centerIn: parent
                width: 32
                height: 32
                visible: entry.useFlag
                code: entry.countryCode
            }
            Rectangle {
                anchors.centerIn: parent
                width: 40
                height: 40
                visible: !entry.useFlag
                color: "transparent"
                border.width: 2
                border.color: Theme.onSurface
                radius: 4
                Icon {
                    anchors.centerIn: parent
                    codePoint: entry.glyph
                    color: Theme.onSurface
                }
            }
            // The place Explore looks from carries a check.
            Rectangle {
                objectName: "historyCheck"
                visible: entry.selected
                x: parent.width / 2 + 6
                y: parent.height / 2 + 6
                width: 14
                height: 14
                radius: 7
                color: Theme.primary
                Icon {
                    anchors.centerIn: parent
                    codePoint: 0xE5CA  // check
                    size: 10
                    color: Theme.onPrimary
                }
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
            color: Theme.onSurface
            text: entry.text
        }
        TapHandler { onTapped: entry.chosen() }
        Accessible.role: Accessible.Button
        Accessible.name: entry.text
    }

    Column {
        id: column
        x: 16
        width: sheet.width - 32
        spacing: 4
        visible: history.signedIn

        Row {
            height: 40
            spacing: 6
            ThemedText {
                anchors.verticalCenter: parent.verticalCenter
                textStyle: Theme.titleMedium
                text: Tr.t("savedLocations")
            }
            ThemedText {
                objectName: "historyCount"
                anchors.verticalCenter: parent.verticalCenter
                textStyle: Theme.bodySmall
                color: Theme.onSurfaceVariant
                text: "(" + history.entries.length + "/5)"
            }
        }
        Item {
            width: parent.width
            height: Math.min(historyBlock.implicitHeight, sheet.Window.height / 2)
            clip: true
            Column {
                id: historyBlock
                width: parent.width
                spacing: 4
                ProgressRing {
                    objectName: "historyLoading"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: history.loading
                    width: 32
                    height: 32
                }
                ThemedText {
                    objectName: "historyEmpty"
                    visible: !history.loading && !history.failed
                             && history.entries.length === 0
                    height: 40
                    verticalAlignment: Text.AlignVCenter
                    color: Theme.onSurfaceVariant
                    text: "No saved locations yet"
                }
                Loader {
                    objectName: "historyError"
                    width: parent.width
                    active: history.failed
                    sourceComponent: ErrorReportCard {
                        error: history.error
                        stackTrace: history.errorStack
                    }
                }
                Repeater {
                    model: history.entries
                    Entry {
                        required property var modelData
                        objectName: "historyEntry_" + modelData.index
                        useFlag: true
                        countryCode: modelData.countryCode
                        text: modelData.address
                        selected: modelData.selected
                        // Explore looks from it before the sheet closes; a failure keeps it open.
                        onChosen: if (sheet.logic) sheet.logic.chooseHistoryEntry(
                                      modelData, sheet.OverlayEntry.entryId)
                    }
                }
            }
        }
        Entry {
            objectName: "historyRealLocation"
            useFlag: true
            countryCode: history.realCountryCode
            text: Tr.t("useMyCurrentLocation")
            selected: history.realSelected
            onChosen: sheet.OverlayEntry.close({action: "real"})
        }
        Entry {
            objectName: "historyNewLocation"
            glyph: 0xE145  // add
            text: Tr.t("createNewLocation")
            onChosen: sheet.OverlayEntry.close({action: "new"})
        }
    }
}
