import QtQuick
import Marovine

// A full-width button with a leading element, a centred label and a 24-px spacer. Highlighted, it
// is filled with the primary colour and takes no taps; otherwise it is quiet and runs `clicked`.
Item {
    id: button
    property string label: ""
    property bool highlighted: false
    property color foreground: Theme.withOpacity(Theme.onSurface, 0.6)
    property Component leading: null
    signal clicked

    implicitHeight: row.implicitHeight + 2 * 12
    implicitWidth: row.implicitWidth + 2 * 16

    // Elevation 2: a soft primary shadow under the filled look.
    Rectangle {
        visible: button.highlighted
        anchors.fill: face
        anchors.topMargin: 2
        anchors.bottomMargin: -2
        radius: face.radius
        color: Theme.withOpacity(Theme.primary, 0.3)
    }
    Rectangle {
        id: face
        objectName: "shadowButtonFace"
        anchors.fill: parent
        radius: height / 2
        color: button.highlighted ? Theme.primary : Theme.surfaceContainer
        opacity: press.pressed ? 0.88 : 1
    }
    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        x: 16
        width: button.width - 32
        Loader {
            id: lead
            width: 24
            height: 24
            sourceComponent: button.leading
        }
        ThemedText {
            width: row.width - 48
            anchors.verticalCenter: parent.verticalCenter
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            textStyle: Theme.titleSmall
            color: button.highlighted ? Theme.onPrimary : button.foreground
            text: button.label
        }
        Item { width: 24; height: 24 }
    }
    MouseArea {
        id: press
        anchors.fill: parent
        enabled: !button.highlighted
        onClicked: button.clicked()
    }
}
