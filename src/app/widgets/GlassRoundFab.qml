import QtQuick
import Marovine

// The 84-px round floating button: a faint halo and, 12 px inside it, a surface disc with the
// symbol. Hidden, it slides down by twice its height and takes no taps from the moment it hides.
Item {
    id: fab
    property int codePoint: 0
    property bool shown: true
    property string accessibleName: ""
    signal clicked

    width: 84
    height: 84
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName

    transform: Translate {
        y: fab.shown ? 0 : 2 * fab.height
        Behavior on y { NumberAnimation { duration: 250 } }
    }

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.withOpacity(Theme.inverseSurface, 0.2)
    }
    Rectangle {
        objectName: "glassRoundFabDisc"
        anchors.fill: parent
        anchors.margins: 12
        radius: width / 2
        color: press.pressed ? Qt.darker(Theme.surface, 1.06) : Theme.surface
        Icon {
            anchors.centerIn: parent
            codePoint: fab.codePoint
            size: 24
            color: Theme.onSurface
        }
    }
    MouseArea {
        id: press
        anchors.fill: parent
        enabled: fab.shown
        onClicked: fab.clicked()
    }
}
