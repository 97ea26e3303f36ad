import QtQuick
import Marovine

// A quiet text button of a sheet's foot (cancel, confirm).
MouseArea {
    id: button
    property string text: ""
    implicitWidth: label.implicitWidth + 24
    implicitHeight: 40
    cursorShape: Qt.PointingHandCursor

    ThemedText {
        id: label
        anchors.centerIn: parent
        textStyle: Theme.labelLarge
        color: Theme.primary
        text: button.text
    }
}
