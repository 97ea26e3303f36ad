import QtQuick
import Marovine

// A member's name on one line, cut with an ellipsis.
ThemedText {
    property string name: ""
    text: name
    textStyle: Theme.titleSmall
    font.weight: Font.DemiBold
    maximumLineCount: 1
    elide: Text.ElideRight
}
