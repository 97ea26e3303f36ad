import QtQuick
import Marovine

// One counter chip: the count over its label, in an outlined transparent box. The count is a dash
// while it is absent (null or undefined); a new value cross-fades in.
Rectangle {
    id: stat
    property string label: ""
    property var count: null
    property bool compact: false
    signal tapped

    readonly property bool known: count !== null && count !== undefined
    readonly property string countText: known ? String(count) : "\u2013"

    implicitWidth: column.implicitWidth + 2 * (compact ? 10 : 14)
    implicitHeight: column.implicitHeight + 2 * (compact ? 6 : 8)
    radius: 12
    color: "transparent"
    border.width: 1
    border.color: Theme.withOpacity(Theme.outline, 0.6)
    Accessible.role: Accessible.Button
    Accessible.name: countText + " " + label

    Column {
        id: column
        anchors.centerIn: parent
        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.max(current.implicitWidth, previous.implicitWidth)
            height: current.implicitHeight
            // The value before the change, fading out under the new one.
            HeroCountText {
                id: previous
                anchors.horizontalCenter: parent.horizontalCenter
                opacity: 0
                compact: stat.compact
            }
            HeroCountText {
                id: current
                objectName: "countStatValue"
                anchors.horizontalCenter: parent.horizontalCenter
                compact: stat.compact
                text: stat.countText
                onTextChanged: {
                    previous.text = fade.lastText
                    fade.lastText = text
                    fade.restart()
                }
            }
            ParallelAnimation {
                id: fade
                property string lastText: ""
                NumberAnimation { target: current; property: "opacity"; from: 0; to: 1; duration: 180 }
                NumberAnimation { target: previous; property: "opacity"; from: 1; to: 0; duration: 180 }
            }
        }
        RaisedText {
            objectName: "countStatLabel"
            anchors.horizontalCenter: parent.horizontalCenter
            text: stat.label
            textStyle: Theme.labelSmall
            color: Theme.onSurfaceVariant
            raisedColor: Theme.withOpacity("#000000", 0.25)
        }
    }
    TapHandler {
        onTapped: stat.tapped()
    }
}
