import QtQuick
import Marovine

// A looping tip that asks for a photo with the face visible: Kitty covering her face cross-fades
// into Kitty with her face clear, which swells a little, and back, every `duration` ms. Both
// frames stand on the box's bottom centre.
Item {
    id: tip
    property real size: 99
    property int duration: 2400
    // The loop's value, 0..1.
    property real progress: 0
    readonly property var step: MascotMotion.faceTip(progress)

    implicitWidth: size
    implicitHeight: size

    NumberAnimation on progress {
        objectName: "mascotLoop"
        from: 0
        to: 1
        duration: tip.duration
        loops: Animation.Infinite
        running: Decorations.mayRun && tip.visible
    }

    Image {
        objectName: "faceCover"
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: tip.size
        height: tip.size
        sourceSize: Qt.size(tip.size * 2, tip.size * 2)
        source: "qrc:/marovine/characters/kitty/frames/face_cover.svg"
        opacity: tip.step.coverOpacity
    }
    Image {
        objectName: "faceClear"
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: tip.size
        height: tip.size
        sourceSize: Qt.size(tip.size * 2, tip.size * 2)
        source: "qrc:/marovine/characters/kitty/frames/face_clear.svg"
        opacity: tip.step.clearOpacity
        transformOrigin: Item.Bottom
        scale: tip.step.clearScale
    }
}
