import QtQuick
import Marovine

// The croppers' bottom row: cancel at the left, confirm at the right. Confirm shows a progress
// ring and takes no taps while busy, then a done mark.
Item {
    id: row
    property int confirmState: PhotoCropConfirm.Idle
    property real topPadding: 8
    property real bottomPadding: 8
    readonly property color iconColor: Theme.onInverseSurface
    signal cancelled()
    signal confirmed()

    implicitHeight: topPadding + 40 + bottomPadding

    Rectangle {
        objectName: "cropCancel"
        x: 48
        y: row.topPadding
        width: 40
        height: 40
        radius: 20
        color: Theme.primary
        Icon {
            anchors.centerIn: parent
            codePoint: 0xe5cd  // close
            color: row.iconColor
        }
        TapHandler { onTapped: row.cancelled() }
    }

    Rectangle {
        objectName: "cropConfirm"
        anchors.right: parent.right
        anchors.rightMargin: 48
        y: row.topPadding
        width: 40
        height: 40
        radius: 20
        color: Theme.primary
        Icon {
            anchors.centerIn: parent
            visible: row.confirmState !== PhotoCropConfirm.Busy
            codePoint: row.confirmState === PhotoCropConfirm.Done ? 0xe876 : 0xe5ca  // done : check
            color: row.iconColor
        }
        ProgressRing {
            anchors.centerIn: parent
            width: 20
            height: 20
            strokeWidth: 2.5
            color: row.iconColor
            visible: row.confirmState === PhotoCropConfirm.Busy
        }
        TapHandler {
            enabled: row.confirmState !== PhotoCropConfirm.Busy
            onTapped: row.confirmed()
        }
    }
}
