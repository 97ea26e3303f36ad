import QtQuick
import Marovine

// The six reactions of a selected message; the member's own one is marked.
Rectangle {
    id: bar
    objectName: "reactionBar"
    property string myReaction: ""
    signal picked(string emoji)
    readonly property var emojis: ["👍", "❤️", "😂", "😮", "😢", "🙏"]

    width: emojiRow.implicitWidth + 12
    height: 48
    radius: 28
    color: Theme.surface
    border.color: Theme.outlineVariant
    border.width: 1

    Row {
        id: emojiRow
        anchors.centerIn: parent
        Repeater {
            model: bar.emojis
            Rectangle {
                required property string modelData
                objectName: "reaction_" + index
                required property int index
                width: 36; height: 36; radius: 18
                color: modelData === bar.myReaction ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.16)
                                                     : "transparent"
                Text {
                    anchors.centerIn: parent
                    text: parent.modelData
                    font.pixelSize: 24
                    // Monochrome emoji fonts draw in the text colour.
                    color: Theme.onSurface
                    textFormat: Text.PlainText
                }
                TapHandler { onTapped: bar.picked(parent.modelData) }
            }
        }
    }
}
