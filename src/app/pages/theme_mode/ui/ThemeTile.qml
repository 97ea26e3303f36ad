import QtQuick
import Marovine

// One choice of the theme mode page: the scene in a rounded square, framed in the primary colour
// when selected, and its label below. Only an unselected tile reacts to taps.
Column {
    id: tile
    property int scene: ThemeScenePicture.Day
    property string label: ""
    property bool selected: false
    signal tapped

    spacing: 10
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.selected: selected
    Accessible.onPressAction: if (!tile.selected) tile.tapped()

    Rectangle {
        id: frame
        objectName: "themeTileFrame"
        width: tile.width
        height: width
        radius: 23
        color: "transparent"
        border.width: 3
        border.color: tile.selected ? Theme.primary : "transparent"
        Behavior on border.color { ColorAnimation { duration: 200; easing.type: Easing.OutQuad } }

        // 3 px of padding inside the 3-px border.
        ThemeScenePicture {
            id: picture
            anchors.fill: parent
            anchors.margins: 6
            radius: 17
            scene: tile.scene
        }
        Rectangle {
            anchors.fill: picture
            radius: 17
            color: Theme.onSurface
            opacity: squareTap.pressed ? 0.12 : 0
            Behavior on opacity { NumberAnimation { duration: 200 } }
        }
        MouseArea {
            id: squareTap
            objectName: "themeTileSquare"
            anchors.fill: picture
            onClicked: if (!tile.selected) tile.tapped()
        }
    }
    ThemedText {
        objectName: "themeTileLabel"
        width: tile.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        textStyle: Theme.labelLarge
        color: tile.selected ? Theme.primary : Theme.onSurface
        font.weight: tile.selected ? Font.Bold : Font.Medium
        text: tile.label
        Behavior on color { ColorAnimation { duration: 200 } }

        MouseArea {
            anchors.fill: parent
            onClicked: if (!tile.selected) tile.tapped()
        }
    }
}
