import QtQuick
import QtQuick.Controls.Basic
import Marovine

// The activity's photos full screen, one page each: save, share and open in the browser.
Rectangle {
    id: viewer
    objectName: "activityMediaViewer"
    property var urls: []
    property int initialIndex: 0
    readonly property int count: urls.length
    readonly property string currentUrl: count > 0 ? urls[Math.max(0, Math.min(pager.currentIndex, count - 1))] : ""
    color: "black"

    ActivityMediaViewerLogic { id: actions }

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
        delegate: Item {
            id: page
            required property string modelData
            width: pager.width
            height: pager.height
            Image {
                id: photo
                anchors.fill: parent
                source: page.modelData
                fillMode: Image.PreserveAspectFit
                asynchronous: true
            }
            BusyIndicator {
                anchors.centerIn: parent
                width: 36
                height: 36
                visible: photo.status === Image.Loading
                running: Decorations.mayRun && visible
            }
            Column {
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
                model: [
                    { id: "save", icon: 0xF090, label: Tr.t("saveImage") },
                    { id: "share", icon: 0xE80D, label: Tr.t("activityMediaShare") },
                    { id: "open", icon: 0xE89E, label: Tr.t("activityMediaOpenInBrowser") }
                ]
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
