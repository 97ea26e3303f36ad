import QtQuick
import Marovine

// The icon and venue matrix: catalogue icons as round buttons and saved venues as round chips,
// on a grid of five cells per row ("activities" or "venues") or in one flowing row ("all"). It
// only reports taps; the owner keeps the lists.
Item {
    id: matrix
    property string tab: "activities"
    property var selectedIcons: []
    property var savedVenues: []
    property var selectedVenues: []
    property bool slotBadges: false
    signal iconTapped(string tag)
    signal venueTapped(string id)
    // A long press on a venue chip: the owner asks before taking it off the saved list.
    signal venueRemoveRequested(string id)
    // The add button: the owner opens the venue search.
    signal addVenueRequested()

    readonly property bool grid: tab !== "all"
    readonly property real cell: grid ? DescribeIconMatrixLayout.cellSize(width) : 44
    readonly property var icons: tab === "venues" ? [] : DescribeIconMatrixLayout.catalogue()
    readonly property var venues: tab === "activities" ? [] : savedVenues

    implicitHeight: flow.implicitHeight

    Flow {
        id: flow
        width: parent.width
        spacing: 12
        Repeater {
            model: matrix.venues
            delegate: Rectangle {
                required property string modelData
                readonly property bool chosen: matrix.selectedVenues.indexOf(modelData) >= 0
                objectName: "venueChip_" + modelData
                width: matrix.grid ? matrix.cell : 40
                height: width
                radius: width / 2
                color: chosen ? Theme.inverseSurface : Theme.surface
                border.width: 1
                border.color: Theme.outline
                VenueLogo {
                    anchors.centerIn: parent
                    size: parent.width - 10
                    venueId: modelData
                    color: "transparent"
                    glyphColor: parent.chosen ? Theme.onInverseSurface : Theme.onSurface
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: matrix.venueTapped(modelData)
                    onPressAndHold: matrix.venueRemoveRequested(modelData)
                }
            }
        }
        Repeater {
            model: matrix.icons
            delegate: Rectangle {
                required property var modelData
                readonly property int at: matrix.selectedIcons.indexOf(modelData.tag)
                readonly property bool chosen: at >= 0
                objectName: "icon_" + modelData.tag
                width: matrix.grid ? matrix.cell : 44
                height: width
                radius: width / 2
                color: chosen ? Theme.inverseSurface : Theme.surface
                border.width: chosen ? 2 : 1.2
                border.color: chosen ? Theme.inverseSurface : Theme.outline
                Icon {
                    anchors.centerIn: parent
                    codePoint: modelData.glyph
                    size: 26
                    color: parent.chosen ? Theme.onInverseSurface : Theme.onSurface
                }
                Rectangle {
                    objectName: "badge_" + modelData.tag
                    anchors.fill: parent
                    radius: width / 2
                    visible: matrix.slotBadges && parent.chosen
                    color: Qt.rgba(0, 0, 0, 0.5)
                    Text {
                        anchors.centerIn: parent
                        text: parent.parent.at === 0 ? "main" : "secondary"
                        color: "white"
                        font.pixelSize: 9
                        font.bold: true
                    }
                }
                MouseArea { anchors.fill: parent; onClicked: matrix.iconTapped(modelData.tag) }
            }
        }
        // The venues tab's add button: a dashed circle of one cell.
        Item {
            objectName: "matrixAddVenue"
            visible: matrix.tab === "venues"
            width: matrix.cell
            height: matrix.cell
            Accessible.role: Accessible.Button
            Accessible.name: Tr.t("commercialPresenceAddFilter")
            DashedCircle {
                anchors.fill: parent
                size: matrix.cell
                color: Theme.outline
                Icon {
                    codePoint: 0xE729
                    size: matrix.cell * 0.36
                    color: Theme.onSurfaceVariant
                }
            }
            MouseArea { anchors.fill: parent; onClicked: matrix.addVenueRequested() }
        }
        // Everything at once: a tonal round button in the flow.
        Rectangle {
            objectName: "matrixAddCommercial"
            visible: matrix.tab === "all"
            width: 40
            height: 40
            radius: 20
            color: Theme.tertiaryContainer
            Accessible.role: Accessible.Button
            Accessible.name: Tr.t("commercialPresenceAddFilter")
            Icon {
                anchors.centerIn: parent
                codePoint: 0xE729
                size: 22
                color: Theme.onTertiaryContainer
            }
            MouseArea { anchors.fill: parent; onClicked: matrix.addVenueRequested() }
        }
    }
}
