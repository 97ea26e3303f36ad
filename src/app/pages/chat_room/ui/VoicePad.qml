import QtQuick
import Marovine

// The hold pad of voice mode: pressing it starts a recording, lifting (or losing) that press
// stops it and sends. The press keeps its handler while the pad turns from its idle look to its
// recording look, so the release always reaches it.
Item {
    id: pad
    objectName: "voicePad"
    property ChatRoomVoice voice: null
    // What the frosted frame blurs.
    property Item backdrop: null
    readonly property bool recording: voice !== null && voice.isRecording
    readonly property int seconds: voice ? voice.recordSeconds : 0
    width: 104
    height: 104

    // The frosted frame: what scrolls beneath, blurred, under the tint.
    BackdropBlur {
        objectName: "voicePadBlur"
        anchors.fill: parent
        backdrop: pad.backdrop
        sigma: 3
        overList: true
        radius: width / 2
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.withOpacity(Theme.inverseSurface, 0.2)
    }
    // The glow.
    Rectangle {
        anchors.centerIn: parent
        width: 80 + 2 * (pad.recording ? 4 : 2) + (pad.recording ? 12 : 8)
        height: width
        radius: width / 2
        color: Theme.withOpacity(Theme.primary, pad.recording ? 0.3 : 0.2)
    }
    Rectangle {
        id: circle
        anchors.centerIn: parent
        width: 80; height: 80
        radius: 40
        color: Theme.surface
        Icon {
            objectName: "voicePadMic"
            visible: !pad.recording
            anchors.centerIn: parent
            codePoint: 0xe029
            size: 28
            color: Theme.onSurface
        }
        Column {
            visible: pad.recording
            anchors.centerIn: parent
            ThemedText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: Tr.t("listening")
                font.pixelSize: 10
                font.weight: Font.Medium
            }
            ThemedText {
                objectName: "voicePadTime"
                anchors.horizontalCenter: parent.horizontalCenter
                text: String(Math.floor(pad.seconds / 60)).padStart(2, "0") + ":"
                      + String(pad.seconds % 60).padStart(2, "0")
                font.pixelSize: 8
                color: Theme.withOpacity(Theme.onSurface, 0.7)
            }
        }
    }
    VoiceProgressRing {
        visible: pad.recording
        anchors.centerIn: parent
        width: 92; height: 92
        stroke: 11.5
        color: Theme.tertiaryContainer
        progress: pad.seconds / 60
    }
    MouseArea {
        objectName: "voicePadPress"
        anchors.fill: circle
        preventStealing: true
        onPressed: pad.voice.startRecording()
        onReleased: pad.voice.stopRecording()
        onCanceled: pad.voice.stopRecording()
    }
}
