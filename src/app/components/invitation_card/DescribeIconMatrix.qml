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
                Icon {
                    anchors.centerIn: parent
                    codePoint: 0xEA12
                    size: parent.width * 0.5
                    color: parent.chosen ? Theme.onInverseSurface : Theme.onSurface
                }
                MouseArea { anchors.fill: parent; onClicked: matrix.venueTapped(modelData) }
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
    }
}
