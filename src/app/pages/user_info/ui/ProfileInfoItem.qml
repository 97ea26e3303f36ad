import QtQuick
import Marovine

// A line of an expanded profile invitation: the icon, 8 px, then the text in the large body
// style, wrapping.
InvitationInfoItem {
    id: line
    content: Component {
        ThemedText {
            width: parent ? parent.width : 0
            textStyle: Theme.bodyLarge
            wrapMode: Text.Wrap
            color: line.textColor
            text: line.text
        }
    }
}
