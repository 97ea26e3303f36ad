import QtQuick
import Marovine

// The meeting point without an embedded map (this machine has no maps module and the client
// holds no map key): the place's address and a link that opens the public map search of it.
Column {
    id: preview
    property string address
    property string mapsUrl
    signal openRequested
    spacing: 6

    Rectangle {
        objectName: "mapPreviewOpen"
        visible: preview.mapsUrl !== ""
        width: openLabel.implicitWidth + 48
        height: 36
        radius: 18
        color: Theme.secondaryContainer
        Icon {
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            codePoint: 0xE55B
            size: 18
            color: Theme.onSecondaryContainer
        }
        ThemedText {
            id: openLabel
            x: 36
            anchors.verticalCenter: parent.verticalCenter
            textStyle: Theme.labelLarge
            color: Theme.onSecondaryContainer
            text: Tr.t("activityOpenInMaps")
        }
        TapHandler { onTapped: preview.openRequested() }
    }
}
