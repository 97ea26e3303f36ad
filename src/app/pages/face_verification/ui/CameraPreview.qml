import QtQuick
import QtMultimedia
import Marovine

// The camera live, the one facing the member when the machine says which that is, and its still
// saved to a file when asked. Its own file, so that the multimedia module loads only where there
// is a camera to show.
Item {
    id: preview
    objectName: "faceCameraPreview"
    // Chooses the camera's medium preset; the camera starts once it is given.
    property FaceVerificationLogic logic: null
    readonly property bool ready: camera.active && still.readyForCapture
    signal saved(string path)
    signal failed(string why)

    function capture(path) {
        still.captureToFile(path)
    }
    // The medium preset: of the formats the camera offers, the one the controller picks.
    function useMediumFormat() {
        if (!preview.logic) return
        const formats = camera.cameraDevice.videoFormats
        const sizes = []
        for (let i = 0; i < formats.length; ++i) sizes.push(formats[i].resolution)
        const chosen = preview.logic.mediumResolution(sizes)
        if (chosen >= 0) camera.cameraFormat = formats[chosen]
    }
    onLogicChanged: useMediumFormat()

    MediaDevices {
        id: devices
    }
    CaptureSession {
        camera: Camera {
            id: camera
            cameraDevice: {
                const inputs = devices.videoInputs
                for (let i = 0; i < inputs.length; ++i)
                    if (inputs[i].position === CameraDevice.FrontFace) return inputs[i]
                return devices.defaultVideoInput
            }
            active: preview.logic !== null
            onCameraDeviceChanged: preview.useMediumFormat()
            onErrorOccurred: (error, errorString) => preview.failed(errorString)
        }
        imageCapture: ImageCapture {
            id: still
            onImageSaved: (requestId, path) => preview.saved(path)
            onErrorOccurred: (requestId, error, message) => preview.failed(message)
        }
        videoOutput: output
    }
    VideoOutput {
        id: output
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectCrop
    }
}
