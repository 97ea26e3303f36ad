import QtQuick
import Marovine

// The red "−" pill that removes a dock widget; `scale` 1 on the dock, 0.62 in the guide.
Rectangle {
    id: badge
    property real size: 1
    signal tapped
    width: (24 + 6) * size
    height: width
    radius: 22 * size
    color: Theme.error
    Icon {
        anchors.centerIn: parent
        codePoint: 0xe15b
        size: 24 * badge.size
        color: Theme.onError
    }
    TapHandler { onTapped: badge.tapped() }
}
