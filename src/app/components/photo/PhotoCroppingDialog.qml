import QtQuick
import Marovine

// The avatar's square cropper: the photo with a 1:1 crop and its circle guide, drawn through the
// chosen filter; the filter strip; cancel and confirm. Drag the crop to move it; the wheel, a
// pinch or the bottom-right corner resizes it.
Rectangle {
    id: dialog
    objectName: "photoCroppingDialog"
    required property PhotoCroppingLogic logic
    color: Theme.surface

    Column {
        anchors.centerIn: parent
        width: parent.width

        Item {
            id: cropArea
            objectName: "cropArea"
            x: 48
            width: parent.width - 96
            height: dialog.height * 0.6
            anchors.horizontalCenter: parent.horizontalCenter

            PhotoView {
                id: photo
                objectName: "cropPhoto"
                anchors.fill: parent
                image: dialog.logic.preview
            }
            ProgressRing {
                anchors.centerIn: parent
                visible: !dialog.logic.ready
            }

            // The crop in item coordinates.
            readonly property rect crop: Qt.rect(
                photo.paintedRect.x + dialog.logic.cropRect.x * photo.paintedRect.width,
                photo.paintedRect.y + dialog.logic.cropRect.y * photo.paintedRect.height,
                dialog.logic.cropRect.width * photo.paintedRect.width,
                dialog.logic.cropRect.height * photo.paintedRect.height)

            // The surroundings of the crop, dimmed.
            Repeater {
                model: dialog.logic.ready ? 4 : 0
                delegate: Rectangle {
                    required property int index
                    readonly property rect r: cropArea.crop
                    readonly property rect p: photo.paintedRect
                    color: "#8A000000"
                    x: index === 2 ? r.x + r.width : p.x
                    y: index === 0 ? p.y : index === 1 ? r.y + r.height : r.y
                    width: index === 0 || index === 1 ? p.width : index === 2 ? p.x + p.width - x : r.x - p.x
                    height: index === 0 ? r.y - p.y : index === 1 ? p.y + p.height - y : r.height
                }
            }

            Item {
                id: cropBox
                objectName: "cropBox"
                visible: dialog.logic.ready
                x: cropArea.crop.x
                y: cropArea.crop.y
                width: cropArea.crop.width
                height: cropArea.crop.height
                readonly property real side: Math.min(width, height)

                // The circle the round avatar shows: a dark ring under a white one.
                Rectangle {
                    objectName: "avatarGuideShadow"
                    anchors.centerIn: parent
                    width: cropBox.side + 1
                    height: width
                    radius: width / 2
                    color: "transparent"
                    border.width: 4
                    border.color: Qt.rgba(0, 0, 0, 0.35)
                }
                Rectangle {
                    objectName: "avatarGuide"
                    anchors.centerIn: parent
                    width: cropBox.side
                    height: width
                    radius: width / 2
                    color: "transparent"
                    border.width: 2.5
                    border.color: "white"
                }

                DragHandler {
                    id: mover
                    target: null
                    property point last
                    onActiveChanged: last = Qt.point(0, 0)
                    onTranslationChanged: {
                        const dx = translation.x - last.x, dy = translation.y - last.y
                        last = translation
                        dialog.logic.moveCrop(dx / photo.paintedRect.width, dy / photo.paintedRect.height)
                    }
                }
                PinchHandler {
                    target: null
                    property real last: 1
                    onActiveChanged: last = 1
                    onActiveScaleChanged: {
                        dialog.logic.resizeCrop(activeScale / last)
                        last = activeScale
                    }
                }
                WheelHandler {
                    target: null
                    onWheel: (event) => dialog.logic.resizeCrop(event.angleDelta.y > 0 ? 1.05 : 1 / 1.05)
                }
                Item {
                    objectName: "cropResizeCorner"
                    width: 32
                    height: 32
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    DragHandler {
                        target: null
                        property real last: 0
                        onActiveChanged: last = 0
                        onTranslationChanged: {
                            const grow = (translation.x + translation.y) / 2 - last
                            last = (translation.x + translation.y) / 2
                            dialog.logic.resizeCrop(1 + grow / Math.max(1, cropBox.side))
                        }
                    }
                }
            }
        }

        PhotoFilterBottomStrip {
            width: parent.width
            thumbnails: dialog.logic.thumbnails
            labels: dialog.logic.filterLabels
            selectedIndex: dialog.logic.selectedFilter
            onSelected: (index) => dialog.logic.selectFilter(index)
        }

        PhotoCropActionRow {
            width: parent.width
            confirmState: dialog.logic.confirmation.state
            onCancelled: dialog.OverlayEntry.close()
            onConfirmed: dialog.logic.confirm()
        }
    }
}
