import QtQuick
import Marovine

// A member's internal role (its stored value name) as a pulsing pill: the role's emoji and its
// label in upper case, white, on the role's colour, whose fill breathes between alpha 0.7 and 1.0,
// 2 s each way, for as long as the chip is shown.
Item {
    id: chip
    property string role: "user"
    readonly property var entry: ProfileChips.role(role)
    // The fill's alpha at the pill's top-left corner.
    property real pulse: 0.7

    implicitWidth: row.implicitWidth + 2 * 12
    implicitHeight: row.implicitHeight + 2 * 6

    SequentialAnimation on pulse {
        objectName: "rolePulse"
        running: Decorations.mayRun && chip.visible
        loops: Animation.Infinite
        NumberAnimation {
            from: 0.7
            to: 1.0
            duration: 2000
            easing.type: Easing.BezierSpline
            easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
        }
        NumberAnimation {
            from: 1.0
            to: 0.7
            duration: 2000
            easing.type: Easing.BezierSpline
            easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
        }
    }

    RolePillPicture {
        objectName: "rolePill"
        x: -shadowMargin
        y: -shadowMargin
        width: chip.width + 2 * shadowMargin
        height: chip.height + 2 * shadowMargin
        color: chip.entry.color
        alpha: chip.pulse
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: chip.entry.emoji
            textFormat: Text.PlainText
            font.family: "Noto Color Emoji"
            font.pixelSize: 14
        }
        Text {
            objectName: "roleChipLabel"
            anchors.verticalCenter: parent.verticalCenter
            text: chip.entry.label
            textFormat: Text.PlainText
            color: "white"
            font.family: Theme.labelSmall.family
            font.pixelSize: 11
            font.weight: Font.Bold
            font.letterSpacing: 0.5
        }
    }
}
