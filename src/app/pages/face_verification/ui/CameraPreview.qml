import QtQuick
import QtMultimedia

// The camera live, the one facing the member when the machine says which that is, and its still
// saved to a file when asked. Its own file, so that the multimedia module loads only where there
// is a camera to show.
Item {
    id: preview
    objectName: "faceCameraPreview"
    readonly property bool ready: camera.active && still.readyForCapture
    signal saved(string path)
    signal failed(string why)

    function capture(path) {
        still.captureToFile(path)
    }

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
            active: true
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
