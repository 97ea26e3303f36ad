import QtQuick
import Marovine

// The wide button at the foot of a form. `enabled` changes only its look: it still runs
// `clicked`, and a screen that wants it inert does not connect anything.
Item {
    id: button
    property string text: ""
    property bool active: true
    signal clicked

    implicitWidth: 320
    implicitHeight: 12 + 16 + label.implicitHeight + 14 + 12

    Rectangle {
        visible: button.active
        anchors.fill: face
        anchors.topMargin: 2
        anchors.bottomMargin: -2
        radius: face.radius
        color: Theme.withOpacity(Theme.primary, 0.3)
    }
    Rectangle {
        id: face
        objectName: "continueButtonFace"
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        radius: height / 2
        color: button.active ? Theme.primary : Theme.surfaceContainer
        opacity: press.pressed ? 0.88 : 1
        ThemedText {
            id: label
            anchors.centerIn: parent
            anchors.verticalCenterOffset: 1
            textStyle: Theme.titleSmall
            color: button.active ? Theme.onPrimary : Theme.withOpacity(Theme.onSurface, 0.6)
            text: button.text
        }
        MouseArea {
            id: press
            anchors.fill: parent
            onClicked: button.clicked()
        }
    }
}
