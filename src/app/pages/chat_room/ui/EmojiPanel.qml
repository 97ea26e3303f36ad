import QtQuick
import Marovine

// The composer's emoji panel: the emoji picker, at least as high as the keyboard was when that is
// above 240 (else 300) and at most 340; a picked emoji goes into the composer at its insertion
// point.
EmojiPicker {
    id: panel
    objectName: "emojiPanel"
    // The highest keyboard the room has seen (none on a desktop).
    property real keyboardHeight: 0
    implicitHeight: Math.min(340, keyboardHeight > 240 ? keyboardHeight : 300)
}
