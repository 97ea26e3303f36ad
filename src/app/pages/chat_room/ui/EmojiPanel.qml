import QtQuick
import Marovine

// The composer's emoji panel: ten to a row at size 28; a tap puts the emoji into the composer at
// its insertion point.
Rectangle {
    id: panel
    objectName: "emojiPanel"
    signal picked(string emoji)
    color: Theme.surface
    implicitHeight: 300

    readonly property var emojis: [
        "😀", "😃", "😄", "😁", "😆", "😅", "🤣", "😂", "🙂", "🙃",
        "😉", "😊", "😇", "🥰", "😍", "🤩", "😘", "😗", "😚", "😙",
        "😋", "😛", "😜", "🤪", "😝", "🤑", "🤗", "🤭", "🤫", "🤔",
        "🤐", "🤨", "😐", "😑", "😶", "😏", "😒", "🙄", "😬", "😌",
        "😔", "😪", "🤤", "😴", "😷", "🤒", "🤕", "🤢", "🤮", "🥵",
        "🥶", "😵", "🤯", "🤠", "🥳", "😎", "🤓", "🧐", "😕", "😟",
        "🙁", "😮", "😯", "😲", "😳", "🥺", "😦", "😧", "😨", "😰",
        "😥", "😢", "😭", "😱", "😖", "😣", "😞", "😓", "😩", "😫",
        "👍", "👎", "👏", "🙌", "🙏", "🤝", "💪", "👋", "👌", "✌️",
        "❤️", "🧡", "💛", "💚", "💙", "💜", "🔥", "✨", "🎉", "🎂",
        "⚽", "🏀", "🎾", "🏃", "🚴", "🧗", "🏊", "🎵", "🍕", "☕"
    ]

    GridView {
        id: grid
        objectName: "emojiGrid"
        anchors.fill: parent
        anchors.margins: 4
        clip: true
        cellWidth: width / 10
        cellHeight: cellWidth
        model: panel.emojis
        delegate: Item {
            id: cell
            required property string modelData
            required property int index
            objectName: "emoji_" + index
            width: grid.cellWidth
            height: grid.cellHeight
            Text {
                anchors.centerIn: parent
                text: cell.modelData
                font.pixelSize: 28
                textFormat: Text.PlainText
                color: Theme.onSurface
            }
            TapHandler { onTapped: panel.picked(cell.modelData) }
        }
    }
}
