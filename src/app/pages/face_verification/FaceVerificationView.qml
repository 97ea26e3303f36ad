import QtQuick
import QtQuick.Controls.Basic
import Marovine

// The steps of the face check: the cover photo to confirm; then the camera (or, without one, a
// picture file) and the comparison; or the word that the check is not available.
Item {
    id: view
    objectName: "faceVerificationView"
    property FaceVerificationLogic logic: null
    readonly property bool confirmed: logic ? logic.confirmed : false
    readonly property bool taken: logic ? logic.photoTaken : false
    readonly property real confidence: logic ? logic.confidence : 0
    // 0 while comparing, and the undecided band between a failure and a success.
    readonly property bool comparing: !(confidence > 90 || (confidence > 0 && confidence < 80)
                                        || confidence === -1)
    signal backRequested

    PageAppBar {
        id: bar
        width: parent.width
        title: Tr.t("faceVerification")
        backButton.objectName: "faceVerificationBack"
        onBackRequested: view.backRequested()
    }

    // The cover photo in a circle.
    component Cover: Item {
        property string url
        property real side: 200
        width: side
        height: side
        Image {
            id: coverImage
            anchors.fill: parent
            opacity: 0
            source: parent.url
            sourceSize: Qt.size(parent.side * 2, parent.side * 2)
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            onStatusChanged: if (status === Image.Ready) coverCircle.refresh()
        }
        CirclePicture {
            id: coverCircle
            anchors.fill: parent
            source: coverImage
            visible: coverImage.status === Image.Ready
        }
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            visible: coverImage.status !== Image.Ready
            color: Theme.surfaceContainerHighest
        }
    }

    // Step one: the cover photo to confirm.
    Item {
        objectName: "faceConfirmStep"
        visible: !view.confirmed && view.logic && view.logic.coverUrl.length > 0
        anchors.top: bar.bottom
        width: parent.width
        height: 500
        Column {
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: 16
            Cover {
                objectName: "faceConfirmCover"
                anchors.horizontalCenter: parent.horizontalCenter
                url: view.logic ? view.logic.coverUrl : ""
            }
            ThemedText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textStyle: Theme.titleLarge
                text: Tr.t("confirmYourCoverPhoto")
            }
            ThemedText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textStyle: Theme.bodyMedium
                color: Theme.onSurfaceVariant
                text: Tr.t("confirmYourCoverPhotoDescription")
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 16
                RoundButton {
                    objectName: "faceChangePhoto"
                    text: Tr.t("changePhoto")
                    onClicked: view.logic.changePhoto()
                }
                RoundButton {
                    objectName: "faceConfirm"
                    text: Tr.t("confirm")
                    onClicked: view.logic.confirm()
                }
            }
        }
    }

    // No cover to compare with: the check would fail after the selfie, so the member is sent to
    // the editor first.
    Column {
        objectName: "faceNoCover"
        visible: !view.confirmed && view.logic !== null && view.logic.coverUrl.length === 0
        anchors.top: bar.bottom
        anchors.topMargin: 120
        x: 24
        width: parent.width - 48
        spacing: 24
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 160
            height: 160
            radius: 80
            color: Theme.surfaceContainerHighest
            Icon {
                anchors.centerIn: parent
                codePoint: 0xE7FF
                size: 72
                color: Theme.onSurfaceVariant
            }
        }
        ThemedText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textStyle: Theme.bodyLarge
            color: Theme.onSurfaceVariant
            text: Tr.t("faceVerificationNeedsCover")
        }
        RoundButton {
            objectName: "faceNoCoverChangePhoto"
            anchors.horizontalCenter: parent.horizontalCenter
            text: Tr.t("changePhoto")
            onClicked: view.logic.changePhoto()
        }
    }

    // The backend has no comparison service.
    ThemedText {
        objectName: "faceUnavailable"
        visible: view.confirmed && view.logic.unavailable
        anchors.centerIn: parent
        width: parent.width - 48
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textStyle: Theme.bodyLarge
        color: Theme.onSurfaceVariant
        text: Tr.t("faceVerificationUnavailable")
    }

    // Step two: the selfie, then the comparison.
    Item {
        objectName: "faceCaptureStep"
        visible: view.confirmed && view.logic.cameraChecked && !view.logic.unavailable
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        Item {
            id: stage
            width: parent.width
            height: 500

            // Before the selfie, where the machine has a camera: what it sees.
            Loader {
                id: camera
                objectName: "faceCameraLoader"
                anchors.fill: parent
                active: view.confirmed && !view.taken && view.logic.hasCamera
                        && !view.logic.unavailable
                source: "ui/CameraPreview.qml"
                onLoaded: item.logic = view.logic
                Connections {
                    target: camera.item
                    function onSaved(path) { view.logic.selfieSaved(path) }
                    function onFailed(why) { view.logic.cameraFailed(why) }
                }
            }
            // Without one: the cover, and that a picture file stands in.
            Column {
                anchors.centerIn: parent
                visible: !view.taken && !camera.active
                spacing: 16
                Cover {
                    anchors.horizontalCenter: parent.horizontalCenter
                    side: 160
                    url: view.logic ? view.logic.coverUrl : ""
                }
                ThemedText {
                    objectName: "faceNoCamera"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: !view.logic.hasCamera
                    textStyle: Theme.titleMedium
                    color: Theme.onSurfaceVariant
                    text: Tr.t("noCamerasFound")
                }
            }

            // After it: the comparison, then its outcome.
            BusyIndicator {
                objectName: "faceComparing"
                anchors.centerIn: parent
                visible: view.taken && view.comparing
                running: Decorations.mayRun && visible
            }
            Icon {
                objectName: "faceNoResult"
                anchors.centerIn: parent
                visible: view.taken && view.confidence === -1
                size: 72
                color: Theme.primary
                codePoint: 0xE84E
            }
            Column {
                objectName: "faceSuccessCard"
                anchors.centerIn: parent
                width: parent.width - 32
                visible: view.taken && view.confidence > 90
                spacing: 12
                Icon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    size: 72
                    color: Theme.primary
                    codePoint: 0xEB94
                }
                ThemedText {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textStyle: Theme.titleLarge
                    text: Tr.t("faceSuccessfullyVerified")
                }
                ThemedText {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textStyle: Theme.bodyMedium
                    text: "Congratulations!\nYour cover photo has been verified"
                }
                // The cover and the selfie side by side.
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 10
                    Repeater {
                        model: [
                            { name: "faceResultCover", url: view.logic ? view.logic.coverUrl : "" },
                            { name: "faceSelfie", url: view.logic ? view.logic.selfieUrl : "" }
                        ]
                        delegate: Rectangle {
                            required property var modelData
                            objectName: modelData.name
                            width: view.width * 0.4
                            height: view.height * 0.2
                            radius: 12
                            color: Theme.surfaceContainerHighest
                            Image {
                                id: sidePicture
                                anchors.fill: parent
                                opacity: 0
                                source: parent.modelData.url
                                sourceSize.width: DisplayImageDecode.pixels(parent, parent.width)
                                fillMode: Image.PreserveAspectCrop
                                asynchronous: true
                                onStatusChanged: if (status === Image.Ready) rounded.refresh()
                            }
                            CirclePicture {
                                id: rounded
                                anchors.fill: parent
                                radius: parent.radius
                                source: sidePicture
                                visible: sidePicture.status === Image.Ready
                            }
                        }
                    }
                }
                RoundButton {
                    objectName: "faceSuccessOk"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "OK"
                }
            }
            Column {
                objectName: "faceFailureCard"
                anchors.centerIn: parent
                width: parent.width - 32
                visible: view.taken && view.confidence > 0 && view.confidence < 80
                spacing: 12
                Icon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    size: 72
                    color: Theme.primary
                    codePoint: 0xEB3B
                }
                ThemedText {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textStyle: Theme.titleLarge
                    text: Tr.t("faceVerificationFailed")
                }
                ThemedText {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textStyle: Theme.bodyMedium
                    text: "Oops…\nYour cover photo verification has been failed\nPlease change try again; Or\nchange another cover photo"
                }
                RoundButton {
                    objectName: "faceFailureOk"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "OK"
                    onClicked: view.backRequested()
                }
            }
        }

        Column {
            anchors.top: stage.bottom
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !view.taken
            spacing: 8
            RoundIconButton {
                objectName: "faceTakeSelfie"
                anchors.horizontalCenter: parent.horizontalCenter
                codePoint: view.logic && view.logic.hasCamera ? 0xE412 : 0xE3F4
                // White under the primary glyph; a raised surface where the primary is pale.
                fillColor: Theme.dark ? Theme.surfaceContainerHighest : "white"
                enabled: !camera.active || (camera.item !== null && camera.item.ready)
                onClicked: camera.active ? camera.item.capture(view.logic.newSelfiePath())
                                         : view.logic.takeSelfie()
            }
            ThemedText {
                anchors.horizontalCenter: parent.horizontalCenter
                textStyle: Theme.bodyMedium
                text: view.logic && view.logic.hasCamera ? Tr.t("pleaseTakeAPhoto")
                                                          : Tr.t("chooseFromGallery")
            }
        }
    }
}
