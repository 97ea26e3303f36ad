import QtQuick
import Marovine

// The loading overlay: a mask that takes every tap (taps never dismiss it) with LoadingClock in
// the middle and the optional text below.
Item {
    id: overlay
    objectName: "loadingOverlay"
    property string text: ""

    Rectangle {
        anchors.fill: parent
        color: "#42000000"
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: wheel => { wheel.accepted = true }
    }
    Column {
        anchors.centerIn: parent
        spacing: 0
        LoadingClock {
            width: Math.min(overlay.width, 304)
            height: Math.min(overlay.height, 304)
        }
        ThemedText {
            objectName: "loadingOverlayText"
            visible: overlay.text !== ""
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, overlay.width - 48)
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            textStyle: Theme.titleSmall
            color: "white"
            text: overlay.text
        }
    }
}
