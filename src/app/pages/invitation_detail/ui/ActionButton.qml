import QtQuick
import QtQuick.Controls.Basic
import Marovine

// A full-width button of the detail page's footer, filled in `fill`. `mark` shows the state of
// the action it runs: its label, a busy ring, or a success or error mark.
Item {
    id: button
    property string text
    property color fill: Theme.primary
    property color foreground: Theme.onPrimary
    property int mark: InvitationInfoLogic.Idle
    signal clicked

    implicitHeight: 48

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        radius: height / 2
        color: button.fill
        opacity: press.pressed ? 0.85 : 1
        ThemedText {
            anchors.centerIn: parent
            visible: button.mark === InvitationInfoLogic.Idle
            textStyle: Theme.titleSmall
            color: button.foreground
            text: button.text
        }
        BusyIndicator {
            anchors.centerIn: parent
            visible: button.mark === InvitationInfoLogic.Busy
            running: Decorations.mayRun && visible
            height: 28
            width: 28
        }
        Icon {
            anchors.centerIn: parent
            visible: button.mark === InvitationInfoLogic.Succeeded || button.mark === InvitationInfoLogic.Failed
            codePoint: button.mark === InvitationInfoLogic.Failed ? 0xE000 : 0xE5CA
            color: button.foreground
        }
        MouseArea {
            id: press
            anchors.fill: parent
            onClicked: if (button.mark === InvitationInfoLogic.Idle) button.clicked()
        }
    }
}
