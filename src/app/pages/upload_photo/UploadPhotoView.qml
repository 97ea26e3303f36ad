import QtQuick
import Marovine

// The square photo frame (a plus until a photo is cropped), Get Started and the photo tip.
Flickable {
    id: view
    objectName: "uploadPhotoView"
    property UploadPhotoLogic logic: null

    contentHeight: column.implicitHeight + 48
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    Column {
        id: column
        x: 24
        y: 24
        width: view.width - 48
        spacing: 24

        Rectangle {
            objectName: "photoFrame"
            width: Math.min(parent.width, 420)
            height: width
            anchors.horizontalCenter: parent.horizontalCenter
            radius: 26
            color: "transparent"
            border.width: 1
            border.color: Theme.withOpacity(Theme.onSurface, 0.4)
            clip: true

            Icon {
                anchors.centerIn: parent
                visible: !(view.logic && view.logic.buttonReady)
                codePoint: 0xE145
                size: 56
                color: Theme.onSurface
            }
            Image {
                objectName: "photoPreview"
                anchors.fill: parent
                anchors.margins: 1
                visible: view.logic !== null && view.logic.buttonReady
                source: view.logic ? view.logic.previewUrl : ""
                fillMode: Image.PreserveAspectCrop
                smooth: true
                mipmap: true
            }
            // The photo's corners outside the frame's rounding, painted over in the page colour.
            Canvas {
                id: corners
                anchors.fill: parent
                visible: view.logic !== null && view.logic.buttonReady
                property color background: Theme.pageBackground
                property color line: parent.border.color
                onBackgroundChanged: requestPaint()
                onLineChanged: requestPaint()
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    ctx.fillStyle = background
                    ctx.fillRect(0, 0, width, height)
                    ctx.globalCompositeOperation = "destination-out"
                    ctx.beginPath()
                    ctx.roundedRect(0.5, 0.5, width - 1, height - 1, 26, 26)
                    ctx.fill()
                    ctx.globalCompositeOperation = "source-over"
                    ctx.strokeStyle = line
                    ctx.lineWidth = 1
                    ctx.beginPath()
                    ctx.roundedRect(0.5, 0.5, width - 1, height - 1, 26, 26)
                    ctx.stroke()
                }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: view.logic.openSourcePicker()
            }
        }
        ContinueButton {
            objectName: "uploadPhotoContinue"
            width: parent.width + 32
            x: -16
            text: Tr.t("getStarted")
            active: view.logic !== null && view.logic.buttonReady
            onClicked: view.logic.submitPressed()
        }
        ThemedText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textStyle: Theme.bodySmall
            text: Tr.t("photoTip")
        }
    }
}
