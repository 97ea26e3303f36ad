import QtQuick
import Marovine

// A dialog of its own content over a scrim: centred, as wide as the window less 48 (280 to 400),
// as high as the content up to the window less its margins, scrolling beyond. A tap on the scrim
// closes it without a result when it is dismissible; the content closes it with
// OverlayEntry.close(result). A bare dialog has no panel: its content, at its own implicit size,
// lies centred on the scrim. With a `backdropBlur` (a sigma) the screen behind (`backdrop`) shows
// blurred under the scrim; `maxHeightRatio` caps the panel at that share of the window's height.
Item {
    id: frame
    objectName: "dialogFrame"
    property int entryId: -1
    property url source
    property var contentProperties: ({})
    property bool dismissible: true
    property bool bare: false
    property Item backdrop: null
    property real backdropBlur: 0
    property real maxHeightRatio: 1
    readonly property Item content: loader.item
    // The window's part the dialog covers (plain toasts keep out of it).
    readonly property rect occupied: Qt.rect(panel.x, panel.y, panel.width, panel.height)

    BackdropBlur {
        objectName: "dialogBackdropBlur"
        anchors.fill: parent
        visible: frame.backdropBlur > 0 && frame.backdrop !== null
        backdrop: visible ? frame.backdrop : null
        sigma: frame.backdropBlur
    }
    Rectangle {
        objectName: "dialogScrim"
        anchors.fill: parent
        color: "#8A000000"
        MouseArea {
            anchors.fill: parent
            onClicked: if (frame.dismissible) OverlayService.close(frame.entryId)
        }
    }

    Rectangle {
        id: panel
        objectName: "dialogPanel"
        anchors.centerIn: parent
        width: frame.bare ? Math.min(loader.item ? loader.item.implicitWidth : 0, frame.width)
                          : Math.max(280, Math.min(frame.width - 48, 400))
        height: Math.min(scroll.contentHeight + (frame.bare ? 0 : 48),
                         frame.height - (frame.bare ? 0 : 48), frame.height * frame.maxHeightRatio)
        radius: frame.bare ? 0 : 28
        color: frame.bare ? "transparent" : Theme.surfaceContainerHigh
        clip: true
        MouseArea { anchors.fill: parent }  // taps on the panel stay on it

        Flickable {
            id: scroll
            anchors.fill: parent
            anchors.topMargin: frame.bare ? 0 : 24
            anchors.bottomMargin: frame.bare ? 0 : 24
            contentWidth: width
            contentHeight: loader.item ? loader.item.implicitHeight : 0
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            Loader {
                id: loader
                width: scroll.width
                height: item ? item.implicitHeight : 0
                Component.onCompleted: setSource(frame.source, frame.contentProperties)
            }
        }
    }
}
