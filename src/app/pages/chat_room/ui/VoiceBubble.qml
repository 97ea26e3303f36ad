import QtQuick
import Marovine

// A voice message: its state (a spinner while it is sent or fetched, stop while it plays, else
// play), a space as long as the recording (a 140th of the screen width per second) and its length
// in seconds.
MessageBubble {
    id: bubble
    property int duration: 0
    property string status: "sent"
    property real screenWidth: 400
    // This message is the room's playing one, fetched or heard; `progress` from 0 to 1.
    property bool downloading: false
    property bool playing: false
    property real progress: 0
    signal playRequested
    signal stopRequested
    signal seekRequested(real fraction)
    readonly property color ink: received ? Theme.onSurface : Theme.onTertiaryContainer
    width: line.implicitWidth + 32
    height: 48
    // A tap while it is fetched stops the fetch's play, as a tap while it plays stops the play.
    onTapped: {
        if (downloading) stopRequested()
        else if (!playing) playRequested()
    }

    // How far it has played: the bubble fills from its start. While it plays, a drag along the
    // bubble moves the play to where it is let go; a tap stops it.
    Rectangle {
        objectName: "voiceProgress"
        visible: bubble.playing
        width: bubble.width * Math.max(0, Math.min(1, bubble.progress))
        height: bubble.height
        radius: bubble.radius
        color: Theme.withOpacity(bubble.ink, 0.14)
    }
    MouseArea {
        objectName: "voiceSeek"
        anchors.fill: parent
        enabled: bubble.playing
        preventStealing: true
        property real pressX: 0
        property bool dragging: false
        onPressed: mouse => { pressX = mouse.x; dragging = false }
        onPositionChanged: mouse => { if (Math.abs(mouse.x - pressX) > 4) dragging = true }
        onReleased: mouse => {
            if (dragging) bubble.seekRequested(Math.max(0, Math.min(1, mouse.x / width)))
            else bubble.stopRequested()
        }
    }

    Row {
        id: line
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0
        Item {
            width: 26; height: 24
            anchors.verticalCenter: parent.verticalCenter
            // In the voice colour: the control style's own spinner is dark on the sent bubble.
            ProgressRing {
                objectName: "voiceSending"
                visible: bubble.status === "sending" || bubble.downloading
                anchors.centerIn: parent
                width: 14; height: 14
                strokeWidth: 2
                color: bubble.ink
            }
            Icon {
                objectName: "voicePlay"
                visible: bubble.status !== "sending" && !bubble.downloading
                anchors.centerIn: parent
                codePoint: bubble.playing ? 0xe047 : 0xe037
                size: 22
                color: bubble.ink
            }
        }
        Item {
            objectName: "voiceLength"
            width: Math.max(0, bubble.duration) * bubble.screenWidth / 140
            height: 1
        }
        ThemedText {
            anchors.verticalCenter: parent.verticalCenter
            text: Math.max(0, bubble.duration) + "'' "
            color: bubble.ink
            textStyle: Theme.bodyLarge
        }
    }
}
