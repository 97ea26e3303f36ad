import QtQuick
import QtQuick.Controls.Basic
import Marovine

// The activity's photos full screen, one page each: save, share and open in the browser. Pictures
// that members sent offer saving alone, and load (and save) only through the address checks.
Rectangle {
    id: viewer
    objectName: "activityMediaViewer"
    property var urls: []
    property int initialIndex: 0
    // How far a photo zooms, in times the zoom that covers the page, and whether a tap on the
    // photo closes the viewer (a room's pictures do).
    property real maxCoverZoom: 3
    property bool closeOnTap: false
    property bool membersPictures: false
    readonly property int count: urls.length
    readonly property string currentUrl: count > 0 ? urls[Math.max(0, Math.min(pager.currentIndex, count - 1))] : ""
    color: "black"

    ActivityMediaViewerLogic { id: actions; checked: viewer.membersPictures }

    ListView {
        id: pager
        objectName: "activityMediaPager"
        anchors.fill: parent
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        boundsBehavior: Flickable.StopAtBounds
        model: viewer.urls
        currentIndex: Math.max(0, Math.min(viewer.initialIndex, viewer.count - 1))
        Component.onCompleted: positionViewAtIndex(currentIndex, ListView.Beginning)
        // A page zoomed in pans instead of turning.
        interactive: !currentItem || currentItem.zoom <= 1
        delegate: Item {
            id: page
            required property string modelData
            required property int index
            objectName: "activityMediaPage_" + index
            width: pager.width
            height: pager.height
            // Zoom 1 shows the whole photo; the most is maxCoverZoom times the zoom that covers the
            // page.
            property real zoom: 1
            readonly property size viewport: Qt.size(width, height)
            readonly property real coverZoom: actions.coverZoomOf(photo.sourceSize, viewport)
            readonly property real maxZoom: actions.maxZoomOf(photo.sourceSize, viewport, viewer.maxCoverZoom)
            function zoomTo(value, at) {
                const next = Math.max(1, Math.min(maxZoom, value))
                const ratio = next / zoom
                const x = (zoomer.contentX + at.x) * ratio - at.x
                const y = (zoomer.contentY + at.y) * ratio - at.y
                zoom = next
                zoomer.contentX = Math.max(0, Math.min(x, zoomer.contentWidth - width))
                zoomer.contentY = Math.max(0, Math.min(y, zoomer.contentHeight - height))
            }
            Flickable {
                id: zoomer
                objectName: "activityMediaZoom_" + page.index
                anchors.fill: parent
                contentWidth: page.width * page.zoom
                contentHeight: page.height * page.zoom
                interactive: page.zoom > 1
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                CheckedPicture {
                    id: checkedPhoto
                    url: viewer.membersPictures ? page.modelData : ""
                }
                Image {
                    id: photo
                    width: zoomer.contentWidth
                    height: zoomer.contentHeight
                    source: viewer.membersPictures ? checkedPhoto.source : page.modelData
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                    smooth: true
                    // On the photo, so that the wheel zooms before the flickable would pan.
                    WheelHandler {
                        target: null
                        onWheel: (event) => page.zoomTo(page.zoom * Math.pow(1.2, event.angleDelta.y / 120),
                                                         Qt.point(event.x - zoomer.contentX,
                                                                  event.y - zoomer.contentY))
                    }
                }
            }
            PinchHandler {
                target: null
                property real startZoom: 1
                onActiveChanged: if (active) startZoom = page.zoom
                onActiveScaleChanged: if (active) page.zoomTo(startZoom * activeScale, centroid.position)
            }
            // A double tap covers the page with the photo, and the next one shows it whole again;
            // where a tap closes the viewer, a single tap on the photo itself does.
            TapHandler {
                objectName: "activityMediaTap_" + page.index
                onDoubleTapped: (point) => page.zoomTo(page.zoom > 1 ? 1 : page.coverZoom, point.position)
                onSingleTapped: (point) => {
                    if (!viewer.closeOnTap || photo.status !== Image.Ready) return
                    const at = page.mapToItem(photo, point.position.x, point.position.y)
                    const left = (photo.width - photo.paintedWidth) / 2
                    const top = (photo.height - photo.paintedHeight) / 2
                    if (at.x >= left && at.x <= left + photo.paintedWidth
                            && at.y >= top && at.y <= top + photo.paintedHeight)
                        OverlayEntry.close()
                }
            }
            // Loading: the bytes loaded over those expected when the size is known, else a spin.
            Item {
                objectName: "activityMediaLoading_" + page.index
                anchors.centerIn: parent
                width: 36
                height: 36
                visible: photo.status === Image.Loading
                readonly property bool measured: photo.progress > 0
                readonly property real progress: photo.progress
                // The track, and the arc of the bytes loaded over it.
                DashedCirclePicture {
                    anchors.fill: parent
                    visible: parent.measured
                    color: Qt.rgba(1, 1, 1, 0.16)
                    strokeWidth: 4
                    dashCount: 1
                    dashFraction: 1
                }
                DashedCirclePicture {
                    anchors.fill: parent
                    visible: parent.measured
                    color: Qt.rgba(1, 1, 1, 0.54)
                    strokeWidth: 4
                    dashCount: 1
                    dashFraction: Math.max(0.01, photo.progress)
                }
                ProgressRing {
                    anchors.fill: parent
                    visible: !parent.measured
                    color: Qt.rgba(1, 1, 1, 0.54)
                }
            }
            Column {
                objectName: "activityMediaBroken_" + page.index
                anchors.centerIn: parent
                spacing: 12
                visible: photo.status === Image.Error
                Icon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    codePoint: 0xE3AD
                    size: 48
                    color: Qt.rgba(1, 1, 1, 0.54)
                }
                ThemedText {
                    objectName: "activityMediaBrokenOpen_" + page.index
                    visible: !viewer.membersPictures
                    color: "white"
                    text: Tr.t("activityMediaOpenInBrowser")
                    TapHandler { onTapped: actions.openInBrowser(page.modelData) }
                }
            }
        }
    }

    Rectangle {
        width: parent.width
        height: 56
        color: Qt.rgba(0, 0, 0, 0.35)
        Icon {
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            codePoint: 58090
            color: "white"
            TapHandler { onTapped: OverlayEntry.close() }
        }
        ThemedText {
            objectName: "activityMediaTitle"
            anchors.centerIn: parent
            color: "white"
            font.pixelSize: 16
            font.weight: Font.Medium
            text: viewer.count > 0 ? Tr.args("activityMediaPageIndicator", [pager.currentIndex + 1, viewer.count])
                                   : Tr.t("unknownError")
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 72
        color: Qt.rgba(0, 0, 0, 0.45)
        visible: viewer.count > 0
        Row {
            anchors.centerIn: parent
            spacing: 48
            Repeater {
                model: viewer.membersPictures
                       ? [{ id: "save", icon: 0xF090, label: Tr.t("saveImage") }]
                       : [{ id: "save", icon: 0xF090, label: Tr.t("saveImage") },
                          { id: "share", icon: 0xE80D, label: Tr.t("activityMediaShare") },
                          { id: "open", icon: 0xE89E, label: Tr.t("activityMediaOpenInBrowser") }]
                delegate: Column {
                    id: chip
                    required property var modelData
                    objectName: "activityMedia_" + modelData.id
                    readonly property bool enabled_: modelData.id !== "save" || !actions.saving
                    spacing: 4
                    Icon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        codePoint: chip.modelData.icon
                        size: 26
                        color: chip.enabled_ ? "white" : Qt.rgba(1, 1, 1, 0.38)
                    }
                    ThemedText {
                        anchors.horizontalCenter: parent.horizontalCenter
                        font.pixelSize: 11
                        color: chip.enabled_ ? "white" : Qt.rgba(1, 1, 1, 0.38)
                        text: chip.modelData.label
                    }
                    TapHandler {
                        onTapped: {
                            if (chip.modelData.id === "save") actions.save(viewer.currentUrl)
                            else if (chip.modelData.id === "share") actions.share(viewer.currentUrl)
                            else actions.openInBrowser(viewer.currentUrl)
                        }
                    }
                }
            }
        }
    }
}
