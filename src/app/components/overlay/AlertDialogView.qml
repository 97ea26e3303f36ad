import QtQuick
import Marovine

// An alert dialog: title, message and a row of text buttons; pressing one closes the dialog with
// that button's id. A tap on the scrim closes it without a choice when it is dismissible.
Item {
    id: view
    objectName: "alertDialog"
    property int entryId: -1
    property string title: ""
    property string message: ""
    property var actions: []
    property bool dismissible: true

    Rectangle {
        objectName: "alertScrim"
        anchors.fill: parent
        color: "#8A000000"
        MouseArea {
            anchors.fill: parent
            onClicked: if (view.dismissible) OverlayService.close(view.entryId, "")
        }
    }

    Rectangle {
        id: panel
        objectName: "alertPanel"
        anchors.centerIn: parent
        width: Math.max(280, Math.min(view.width - 80, 560))
        height: body.implicitHeight + 2 * 24
        radius: 28
        color: Theme.surfaceContainerHigh
        MouseArea { anchors.fill: parent }  // taps on the panel stay on it

        Column {
            id: body
            x: 24
            y: 24
            width: panel.width - 48
            spacing: 16
            ThemedText {
                objectName: "alertTitle"
                visible: view.title !== ""
                width: parent.width
                wrapMode: Text.Wrap
                textStyle: Theme.headlineSmall
                text: view.title
            }
            ThemedText {
                objectName: "alertMessage"
                visible: view.message !== ""
                width: parent.width
                wrapMode: Text.Wrap
                textStyle: Theme.bodyMedium
                color: Theme.onSurfaceVariant
                text: view.message
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                Repeater {
                    model: view.actions
                    delegate: Rectangle {
                        required property var modelData
                        objectName: "alertAction_" + modelData.id
                        width: label.implicitWidth + 24
                        height: 40
                        radius: 20
                        color: press.pressed ? Theme.withOpacity(Theme.primary, 0.12) : "transparent"
                        ThemedText {
                            id: label
                            anchors.centerIn: parent
                            textStyle: Theme.labelLarge
                            color: parent.modelData.destructive ? Theme.error : Theme.primary
                            text: parent.modelData.text
                        }
                        MouseArea {
                            id: press
                            anchors.fill: parent
                            onClicked: OverlayService.close(view.entryId, parent.modelData.id)
                        }
                    }
                }
            }
        }
    }
}
