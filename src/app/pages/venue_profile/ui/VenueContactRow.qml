import QtQuick
import Marovine

// One way to reach the venue: a label, the value below it (two lines at most) and a mark of
// where a tap leads.
Item {
    id: row
    property string title
    property string value
    property int mark: 0
    signal tapped
    height: visible ? texts.height + 24 : 0

    Column {
        id: texts
        x: 12
        y: 12
        width: parent.width - 24 - 32
        ThemedText {
            width: parent.width
            text: row.title
            textStyle: Theme.labelLarge
            color: Theme.onSurfaceVariant
        }
        ThemedText {
            width: parent.width
            text: row.value
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
        }
    }
    Icon {
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        codePoint: row.mark
        color: Theme.onSurfaceVariant
    }
    TapHandler {
        onTapped: row.tapped()
    }
}
