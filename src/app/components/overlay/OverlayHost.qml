import QtQuick
import Marovine

// Shows what OverlayService holds, over the root view: the layers (loading overlays, alert
// dialogs, bottom sheets, full-screen dialogs, dialogs of their own content), newest on top, and above them the toasts.
// Place one, filling the window, as the last child of the root view.
Item {
    id: host
    objectName: "overlayHost"

    // The on-screen keyboard's height, which lifts bottom sheets; 0 on a desktop without one.
    property real keyboardHeight: Qt.inputMethod.visible ? Qt.inputMethod.keyboardRectangle.height : 0
    // Sheets slide in; off, they appear in place at once (tests, reduced motion).
    property bool animated: true
    // What lies under the host (never the host itself): dialogs that ask for it show it blurred.
    property Item backdrop: null

    // Escape closes the newest dialog or sheet, as the back button would.
    Shortcut {
        sequence: "Escape"
        enabled: OverlayService.dialogCount > 0
        onActivated: OverlayService.dismissTop()
    }

    // The part of the window the newest dialog or sheet covers, if one is shown.
    property var topOccupied: null
    function findTopOccupied() {
        for (let i = layers.count - 1; i >= 0; --i) {
            const layer = layers.itemAt(i)
            if (layer) return layer.occupied
        }
        return null
    }

    Repeater {
        id: layers
        model: OverlayService.layers
        onItemAdded: Qt.callLater(() => host.topOccupied = Qt.binding(host.findTopOccupied))
        onItemRemoved: Qt.callLater(() => host.topOccupied = Qt.binding(host.findTopOccupied))
        delegate: Item {
            id: layer
            required property int entryId
            required property int kind
            required property string title
            required property string text
            required property var actions
            required property var source
            required property var contentProperties
            required property var maxHeightRatio
            required property var dragHandle
            required property bool dismissible
            required property var bare
            required property var backdropBlur

            objectName: "overlayLayer" + entryId
            property int overlayEntryId: entryId
            readonly property var occupied: loader.item && loader.item.occupied !== undefined
                                            ? loader.item.occupied : null
            width: host.width
            height: host.height

            // Built once the delegate's roles are set; a layer never changes after it opens.
            Loader {
                id: loader
                anchors.fill: parent
                Component.onCompleted: {
                    switch (layer.kind) {
                    case OverlayService.Loading:
                        setSource("LoadingOverlay.qml", { text: layer.text })
                        break
                    case OverlayService.Alert:
                        setSource("AlertDialogView.qml", {
                            entryId: layer.entryId, title: layer.title, message: layer.text,
                            actions: layer.actions, dismissible: layer.dismissible
                        })
                        break
                    case OverlayService.Sheet:
                        setSource("BottomSheetFrame.qml", {
                            entryId: layer.entryId, source: layer.source,
                            contentProperties: layer.contentProperties, maxHeightRatio: layer.maxHeightRatio,
                            dragHandle: layer.dragHandle, dismissible: layer.dismissible,
                            keyboardHeight: host.keyboardHeight, animated: host.animated
                        })
                        break
                    case OverlayService.Dialog:
                        setSource("DialogFrame.qml", {
                            entryId: layer.entryId, source: layer.source,
                            contentProperties: layer.contentProperties, dismissible: layer.dismissible,
                            bare: layer.bare === true, backdrop: host.backdrop,
                            backdropBlur: layer.backdropBlur || 0,
                            maxHeightRatio: layer.maxHeightRatio || 1
                        })
                        break
                    default:
                        setSource("FullScreenDialogFrame.qml", {
                            source: layer.source, contentProperties: layer.contentProperties
                        })
                    }
                }
            }
            Binding {
                target: loader.item
                property: "keyboardHeight"
                value: host.keyboardHeight
                when: loader.item !== null && layer.kind === OverlayService.Sheet
            }
        }
    }

    // Notices (success, error) at the top; plain toasts near the bottom.
    Column {
        z: 1
        anchors.top: parent.top
        anchors.topMargin: 48
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(host.width - 32, 480)
        spacing: 8
        Repeater {
            model: OverlayService.toasts
            delegate: ToastView {
                notice: true
                width: parent.width
                animated: host.animated
            }
        }
    }
    // A plain toast lies over no control: under the newest dialog or sheet where there is room
    // there, else above it (over its top edge, a title or a picture, when the room is short).
    Column {
        id: plainToasts
        z: 1
        readonly property real usualY: host.height * 0.9 - host.keyboardHeight - height
        y: {
            const r = host.topOccupied
            if (!r || height === 0) return usualY
            const below = host.height - host.keyboardHeight - (r.y + r.height)
            if (below >= height + 16) return r.y + r.height + (below - height) / 2
            return Math.max(8, r.y - height - 12)
        }
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(host.width - 48, 420)
        spacing: 8
        Repeater {
            model: OverlayService.toasts
            delegate: ToastView {
                notice: false
                width: parent.width
                animated: host.animated
            }
        }
    }
}
