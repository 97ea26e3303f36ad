import QtQuick
import Marovine

// The venues of a compact card in little room: the last two logos overlapping and a badge that
// counts the others. Blank ids are left out; without any venue the stack is empty and 0 wide.
Item {
    id: stack
    property var presenceIds: []
    property color iconColor: Theme.tertiary
    property color borderColor: Theme.surface
    signal tapped()
    signal longPressed()

    readonly property var venues: (presenceIds || []).filter(id => String(id).trim() !== "")
    readonly property int hidden: Math.max(venues.length - 2, 0)
    readonly property var drawn: hidden > 0 ? venues.slice(-2) : venues
    // The right edge of the last logo.
    readonly property real logosWidth: drawn.length > 0 ? (drawn.length - 1) * 18 + 34 : 0

    implicitWidth: hidden > 0 ? logosWidth + 34.3 : logosWidth
    implicitHeight: 40
    width: implicitWidth
    height: implicitHeight
    visible: venues.length > 0

    Rectangle {
        anchors.fill: parent
        radius: 20
        color: Theme.withOpacity(Theme.onSurface, 0.12)
        visible: touch.pressed
    }
    Repeater {
        model: stack.drawn
        delegate: VenueLogo {
            required property string modelData
            required property int index
            objectName: "stackedVenue_" + modelData
            x: 18 * index
            y: 3
            size: 34
            venueId: modelData
            color: "transparent"
            glyphColor: stack.iconColor
            borderWidth: 2
            borderColor: stack.borderColor
        }
    }
    Item {
        objectName: "venueStackBadge"
        x: stack.logosWidth - 11.7
        y: 6
        width: 28
        height: 28
        visible: stack.hidden > 0
        // A faint shadow under the badge.
        Rectangle {
            x: 0.5
            y: 1
            width: parent.width
            height: parent.height
            radius: width / 2
            color: Qt.rgba(0, 0, 0, 0.18)
        }
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: Theme.tertiary
            border.width: 2
            border.color: stack.borderColor
            ThemedText {
                objectName: "venueStackCount"
                anchors.centerIn: parent
                text: "+" + stack.hidden
                textStyle: Theme.labelSmall
                font.weight: Font.Bold
                color: Theme.onTertiary
            }
        }
    }
    MouseArea {
        id: touch
        anchors.fill: parent
        onClicked: stack.tapped()
        onPressAndHold: stack.longPressed()
    }
}
