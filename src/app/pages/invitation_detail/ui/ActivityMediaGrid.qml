import QtQuick
import Marovine

// Up to nine photos of the activity's room in rows of three; rows without a photo are left out.
Column {
    id: grid
    objectName: "activityMediaGrid"
    property var urls: []
    signal opened(int index)
    readonly property real cell: (width - 32 - 8) / 3
    spacing: 4
    visible: urls.length > 0

    ThemedText {
        x: 16
        height: 36
        verticalAlignment: Text.AlignVCenter
        textStyle: Theme.titleSmall
        font.weight: Font.DemiBold
        text: Tr.t("activityMediaSectionTitle")
    }
    Repeater {
        model: Math.ceil(grid.urls.length / 3)
        delegate: Row {
            id: gridRow
            required property int index
            x: 16
            spacing: 4
            Repeater {
                model: 3
                delegate: Rectangle {
                    id: tile
                    required property int index
                    readonly property int at: gridRow.index * 3 + index
                    readonly property string url: at < grid.urls.length ? grid.urls[at] : ""
                    objectName: "activityMediaCell_" + at
                    width: grid.cell
                    height: grid.cell
                    radius: 8
                    clip: true
                    color: Theme.withOpacity(Theme.surfaceContainerHighest, 0.45)
                    CheckedImage {
                        anchors.fill: parent
                        visible: tile.url !== ""
                        url: tile.url
                        fillMode: Image.PreserveAspectCrop
                        sourceSize.width: 200 * Screen.devicePixelRatio
                        asynchronous: true
                    }
                    TapHandler { enabled: tile.url !== ""; onTapped: grid.opened(tile.at) }
                }
            }
        }
    }
}
