import QtQuick
import QtQuick.Window
import Marovine

// The venue search sheet: a title, a search field that filters at every keystroke, and the
// published venues that match, each with its round logo. The opener gives it a VenueSearchLogic,
// which listens while the sheet lives; choosing a venue answers `chosen` with its id, and the
// opener takes the record from `logic.venue(id)`. Shown by the overlay host (`hosted`, opened
// through VenueSearchLogic::show), the host's sheet gives the handle and the choice closes it.
Rectangle {
    id: sheet
    objectName: "venueSearchSheet"
    property VenueSearchLogic logic
    property bool hosted: false
    signal chosen(string presenceId)
    signal dismissed
    color: hosted ? "transparent" : Theme.surfaceContainerLow
    radius: 24
    implicitHeight: hosted ? Math.round(Window.height * 0.72) : 0

    onChosen: (presenceId) => { if (hosted) sheet.OverlayEntry.close(presenceId) }

    Rectangle {
        id: handle
        visible: !sheet.hosted
        anchors.horizontalCenter: parent.horizontalCenter
        y: 10
        width: 36
        height: 4
        radius: 2
        color: Theme.outlineVariant
    }
    ThemedText {
        id: title
        x: 20
        y: sheet.hosted ? 0 : 28
        text: Tr.t("commercialPresenceSearchTitle")
        textStyle: Theme.titleMedium
    }
    Rectangle {
        id: field
        anchors.top: title.bottom
        anchors.topMargin: 12
        x: 16
        width: parent.width - 32
        height: 48
        radius: 24
        color: Theme.surfaceContainerHighest
        Icon {
            id: searchIcon
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            codePoint: 0xe8b6
            color: Theme.onSurfaceVariant
        }
        TextInput {
            id: input
            objectName: "venueSearchField"
            anchors.left: searchIcon.right
            anchors.leftMargin: 10
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            color: Theme.onSurface
            selectionColor: Theme.primary
            selectedTextColor: Theme.onPrimary
            font.family: Theme.bodyLarge.family
            font.pixelSize: Theme.bodyLarge.size
            clip: true
            focus: true
            onTextChanged: if (sheet.logic) sheet.logic.query = text
            ThemedText {
                anchors.verticalCenter: parent.verticalCenter
                visible: input.text === ""
                text: Tr.t("commercialPresenceSearchHint")
                color: Theme.onSurfaceVariant
            }
        }
    }

    Item {
        anchors.top: field.bottom
        anchors.topMargin: 8
        anchors.bottom: parent.bottom
        width: parent.width

        LoadingClock {
            anchors.centerIn: parent
            visible: sheet.logic && sheet.logic.loading
        }
        ThemedText {
            objectName: "venueSearchMessage"
            anchors.centerIn: parent
            width: parent.width - 48
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            visible: sheet.logic && !sheet.logic.loading && (sheet.logic.errorText !== "" || sheet.logic.rows.length === 0)
            text: sheet.logic && sheet.logic.errorText !== "" ? sheet.logic.errorText : Tr.t("commercialPresenceSearchEmpty")
            color: Theme.onSurfaceVariant
        }
        ListView {
            anchors.fill: parent
            clip: true
            visible: sheet.logic && sheet.logic.errorText === ""
            model: sheet.logic ? sheet.logic.rows : []
            delegate: Item {
                objectName: "venueSearchRow_" + modelData.id
                width: ListView.view.width
                height: 60
                PresenceLogoAvatar {
                    id: rowLogo
                    x: 20
                    anchors.verticalCenter: parent.verticalCenter
                    size: 44
                    url: modelData.logoUrl
                    countryCode: modelData.countryCode
                    showFlag: true
                    backdrop: Theme.surfaceContainerLow
                }
                ThemedText {
                    anchors.left: rowLogo.right
                    anchors.leftMargin: 14
                    anchors.right: parent.right
                    anchors.rightMargin: 20
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.name
                    elide: Text.ElideRight
                }
                TapHandler {
                    onTapped: sheet.chosen(modelData.id)
                }
            }
        }
    }
}
