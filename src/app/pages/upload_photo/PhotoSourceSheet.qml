import QtQuick
import Marovine

// Where the first photo comes from: the camera or the album. Closes with "camera" or "gallery".
Column {
    id: sheet
    objectName: "photoSourceSheet"
    width: parent ? parent.width : implicitWidth
    bottomPadding: 16

    Repeater {
        model: [
            { source: "camera", key: "takePhoto", glyph: 0xE412 },
            { source: "gallery", key: "selectFromAlbum", glyph: 0xE413 }
        ]
        delegate: MouseArea {
            required property var modelData
            objectName: "photoSource_" + modelData.source
            width: sheet.width
            height: 56
            cursorShape: Qt.PointingHandCursor
            onClicked: sheet.OverlayEntry.close(modelData.source)
            Row {
                x: 24
                spacing: 16
                anchors.verticalCenter: parent.verticalCenter
                Icon { codePoint: modelData.glyph; color: Theme.onSurface }
                ThemedText {
                    anchors.verticalCenter: parent.verticalCenter
                    textStyle: Theme.bodyLarge
                    text: Tr.t(modelData.key)
                }
            }
        }
    }
}
