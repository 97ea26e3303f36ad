import QtQuick
import Marovine

// A full-screen dialog: the content fills the host on the page background and takes every tap;
// the content closes it with OverlayEntry.close(result).
Rectangle {
    id: frame
    objectName: "fullScreenDialog"
    property url source
    property var contentProperties: ({})
    readonly property Item content: loader.item

    color: Theme.pageBackground
    MouseArea { anchors.fill: parent }

    Loader {
        id: loader
        anchors.fill: parent
        Component.onCompleted: setSource(frame.source, frame.contentProperties)
    }
}
