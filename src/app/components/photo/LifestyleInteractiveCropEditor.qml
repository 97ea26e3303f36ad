import QtQuick
import Marovine

// Zoom and pan one picture behind the frame of an Explore slide: drag (with a fling), the mouse
// wheel, trackpad and touch pinches all move one shared view. When the member holds still while
// the view is not zoomed in beyond cover, it springs back to the centred cover. The viewer reaches
// 12 px beyond the frame at the sides and 20 px at the top and bottom; the frame is this item.
Item {
    id: editor
    objectName: "lifestyleCropEditor"
    property string file
    property LifestyleInteractiveCropHandle handle
    // Applied to what is shown only; none by default.
    property var colorMatrix: []
    property int composition: LifestyleComposition.None
    property bool showObstruction: false
    readonly property LifestyleCropEditorState cropState: editorState

    readonly property real outsetX: 12
    readonly property real outsetY: 20

    LifestyleCropEditorState {
        id: editorState
        file: editor.file
        handle: editor.handle
        colorMatrix: editor.colorMatrix
    }

    function relayout() {
        if (width > 0 && height > 0) editorState.layout(width, height, Screen.devicePixelRatio)
    }
    onWidthChanged: relayout()
    onHeightChanged: relayout()
    Component.onCompleted: relayout()

    ProgressRing {
        anchors.centerIn: parent
        visible: !editorState.hasImage
    }

    Item {
        id: box
        anchors.fill: parent
        clip: true
        visible: editorState.hasImage

        LifestyleCropImage {
            id: viewer
            objectName: "lifestyleCropViewer"
            x: -editor.outsetX
            y: -editor.outsetY
            width: box.width + 2 * editor.outsetX
            height: box.height + 2 * editor.outsetY
            cropState: editorState

            DragHandler {
                id: drag
                target: null
                property vector2d last
                onActiveChanged: {
                    if (active) {
                        last = Qt.vector2d(0, 0)
                        editorState.beginGesture()
                    } else {
                        editorState.fling(centroid.velocity.x, centroid.velocity.y)
                    }
                }
                onTranslationChanged: {
                    editorState.panBy(translation.x - last.x, translation.y - last.y)
                    last = translation
                }
            }
            // Touch pinches and the trackpad's pinch gesture.
            PinchHandler {
                target: null
                property real lastScale: 1
                property vector2d lastTranslation
                onActiveChanged: {
                    lastScale = 1
                    lastTranslation = Qt.vector2d(0, 0)
                    if (active) editorState.beginGesture()
                }
                onActiveScaleChanged: {
                    editorState.zoomBy(activeScale / lastScale, centroid.position.x, centroid.position.y)
                    lastScale = activeScale
                }
                onTranslationChanged: {
                    editorState.panBy(translation.x - lastTranslation.x, translation.y - lastTranslation.y)
                    lastTranslation = translation
                }
            }
            // A mouse wheel zooms about the pointer; a trackpad's two-finger scroll pans.
            WheelHandler {
                target: null
                onWheel: (event) => {
                    editorState.beginGesture()
                    if (event.pixelDelta.x !== 0 || event.pixelDelta.y !== 0) {
                        editorState.panBy(event.pixelDelta.x, event.pixelDelta.y)
                    } else {
                        editorState.zoomBy(Math.pow(1.2, event.angleDelta.y / 120), event.x, event.y)
                    }
                }
            }
        }

        LifestyleCropGuideOverlayPainter {
            objectName: "lifestyleCropOverlay"
            anchors.fill: parent
            composition: editor.composition
            showObstruction: editor.showObstruction
            cornerRadius: 12
            measures: {
                // Measured again when the window changes size.
                editor.Window.width
                editor.Window.height
                return LifestyleCropObstruction.measuresFor(editor)
            }
            labels: [Tr.t("lifestyleCropObstructionTop"), Tr.t("lifestyleCropObstructionNav"),
                Tr.t("lifestyleCropObstructionCard"), Tr.t("lifestyleCropObstructionPublisher"),
                Tr.t("lifestyleCropObstructionBottomAll")]
        }
    }
}
