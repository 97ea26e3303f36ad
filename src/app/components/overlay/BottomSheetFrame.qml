import QtQuick
import Marovine

// A modal bottom sheet: a scrim, and a panel at the bottom with a drag handle whose height follows
// its content up to maxHeightRatio of the host; the keyboard lifts it. Dragging it down by a
// third of its height, or a tap on the scrim, dismisses it (when dismissible).
Item {
    id: frame
    objectName: "bottomSheet"
    property int entryId: -1
    property url source
    property var contentProperties: ({})
    property real maxHeightRatio: 9 / 16
    property bool dragHandle: true
    property bool dismissible: true
    property real keyboardHeight: 0
    property bool animated: true

    readonly property real handleArea: dragHandle ? 48 : 0
    readonly property real maxHeight: Math.max(0, Math.min(height * maxHeightRatio, height - keyboardHeight))
    readonly property Item content: loader.item
    // The window's part the sheet covers once in place (plain toasts keep out of it).
    readonly property rect occupied: Qt.rect(panel.x, panel.restingY, panel.width, panel.height)

    function dismiss() {
        if (dismissible) OverlayService.close(entryId)
    }

    Rectangle {
        objectName: "bottomSheetScrim"
        anchors.fill: parent
        color: "#8A000000"
        opacity: Math.max(0, 1 - drag.offset / Math.max(1, panel.height))
        MouseArea {
            anchors.fill: parent
            onClicked: frame.dismiss()
        }
    }

    Rectangle {
        id: panel
        objectName: "bottomSheetPanel"
        width: Math.min(frame.width, 640)
        x: (frame.width - width) / 2
        height: Math.min(frame.handleArea + (loader.item ? loader.item.implicitHeight : 0), frame.maxHeight)
        // Where the sheet rests, above the keyboard; dragging and the slide-in move it from there.
        readonly property real restingY: frame.height - frame.keyboardHeight - height
        y: restingY + drag.offset + enter.offset
        color: Theme.surfaceContainerLow
        radius: 28
        // Square bottom corners: a second rectangle covers the lower rounding.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: Math.min(parent.height, parent.radius)
            color: parent.color
        }
        MouseArea { anchors.fill: parent }  // taps on the sheet stay on it

        QtObject {
            id: enter
            property real offset: frame.animated ? panel.height : 0
            Component.onCompleted: if (frame.animated) slideIn.start()
        }
        NumberAnimation {
            id: slideIn
            target: enter
            property: "offset"
            to: 0
            duration: 250
            easing.type: Easing.OutCubic
            // An animation writes past the binding without removing it: once in, the offset
            // must stop following the height, or a sheet whose content grows slides back out.
            onStopped: enter.offset = 0
        }

        Item {
            id: handle
            objectName: "bottomSheetHandle"
            visible: frame.dragHandle
            width: parent.width
            height: frame.handleArea
            Rectangle {
                anchors.centerIn: parent
                width: 32
                height: 4
                radius: 2
                color: Theme.withOpacity(Theme.onSurfaceVariant, 0.4)
            }
        }

        Flickable {
            id: scroller
            anchors.fill: parent
            anchors.topMargin: frame.handleArea
            clip: true
            contentWidth: width
            contentHeight: loader.item ? loader.item.implicitHeight : 0
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds

            Loader {
                id: loader
                width: scroller.width
                height: item ? item.implicitHeight : 0
                Component.onCompleted: setSource(frame.source, frame.contentProperties)
            }
        }

        Item {
            id: drag
            property real offset: 0
            anchors.fill: handle
            DragHandler {
                id: dragger
                target: null
                xAxis.enabled: false
                enabled: frame.dismissible
                onTranslationChanged: drag.offset = Math.max(0, translation.y)
                onActiveChanged: {
                    if (active) return
                    if (drag.offset > panel.height / 3) frame.dismiss()
                    else drag.offset = 0
                }
            }
        }
    }
}
