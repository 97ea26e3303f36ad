import QtQuick
import QtQuick.Controls.Basic
import Marovine

// The square area a sub-tab's list shows in place of its rows: a spinner while it loads, else a
// text that says what to do.
Item {
    id: placeholder
    property bool loading: false
    property string text: ""
    implicitHeight: Math.min(width, 240)

    BusyIndicator {
        anchors.centerIn: parent
        visible: placeholder.loading
        running: Decorations.mayRun && visible
    }
    ThemedText {
        anchors.centerIn: parent
        width: parent.width - 48
        visible: !placeholder.loading
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: placeholder.text
        textStyle: Theme.bodyMedium
        color: Theme.onSurfaceVariant
    }
}
