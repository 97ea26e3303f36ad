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
