import QtQuick
import QtQuick.Controls.Basic as Basic
import Marovine

// A voice message: its state (a spinner while it is sent, else play), a space as long as the
// recording (a 140th of the screen width per second) and its length in seconds.
MessageBubble {
    id: bubble
    property int duration: 0
    property string status: "sent"
    property real screenWidth: 400
    readonly property color ink: received ? Theme.onSurface : Theme.onTertiaryContainer
    width: line.implicitWidth + 32
    height: 48

    Row {
        id: line
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0
        Item {
            width: 26; height: 24
            anchors.verticalCenter: parent.verticalCenter
            Basic.BusyIndicator {
                objectName: "voiceSending"
                visible: bubble.status === "sending"
                running: visible
                anchors.centerIn: parent
                width: 14; height: 14
                padding: 0
            }
            Icon {
                objectName: "voicePlay"
                visible: bubble.status !== "sending"
                anchors.centerIn: parent
                codePoint: 0xe037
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
