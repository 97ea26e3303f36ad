import QtQuick
import QtMultimedia

// Where the splash video's frames show. A file of its own, loaded only once the video is ready,
// so that nothing of the media framework loads before the player does.
VideoOutput {
    objectName: "videoSplashSurface"
    fillMode: VideoOutput.PreserveAspectFit
}
