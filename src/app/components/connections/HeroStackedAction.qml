import QtQuick
import Marovine

// An action chip, an icon over a label, that keeps its width when its label changes: every text
// of `label` and `alternateLabels` is laid out unseen under the shown one, so the chip is as wide
// as its widest label. Without `tapAction` it is inert.
Rectangle {
    id: chip
    // The icon drawn above the label.
    default property alias icon: iconSlot.data
    property string label: ""
    property bool settled: true
    property var tapAction: null
    property color backgroundColor: "transparent"
    property color labelColor: "transparent"
    property real elevation: 0
    property var alternateLabels: []

    readonly property var distinctLabels: {
        const out = [label]
        for (let i = 0; i < alternateLabels.length; ++i)
            if (out.indexOf(alternateLabels[i]) < 0) out.push(alternateLabels[i])
        return out
    }
    readonly property color shownLabelColor: labelColor.a > 0 ? labelColor
                                           : settled ? Theme.onSurface
                                           : Theme.withOpacity(Theme.onSurface, 0.7)

    implicitWidth: column.implicitWidth + 2 * 14
    implicitHeight: column.implicitHeight + 2 * 8
    radius: 12
    color: backgroundColor
    border.width: elevation === 0 ? 1 : 0
    border.color: Theme.withOpacity(Theme.outline, settled ? 0.6 : 0.3)
    Accessible.role: Accessible.Button
    Accessible.name: label

    // The raised look of a chip with elevation: a soft shadow under it.
    Rectangle {
        visible: chip.elevation > 0
        z: -1
        anchors.fill: parent
        anchors.topMargin: chip.elevation
        anchors.bottomMargin: -chip.elevation
        radius: chip.radius
        color: Theme.withOpacity(Theme.shadow, 0.18)
    }
    Column {
        id: column
        anchors.centerIn: parent
        spacing: 2
        Item {
            id: iconSlot
            anchors.horizontalCenter: parent.horizontalCenter
            width: childrenRect.width
            height: childrenRect.height
        }
        Item {
            id: labelBox
            objectName: "heroActionLabelBox"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.max(sizer.implicitWidth, shown.implicitWidth)
            height: shown.implicitHeight
            // Unpainted copies of every possible label, one over the other: they give the width.
            Column {
                id: sizer
                opacity: 0
                height: 0
                Repeater {
                    model: chip.distinctLabels.length > 1 ? chip.distinctLabels : []
                    HeroCountText {
                        withShadow: false
                        text: modelData
                        wrapMode: Text.NoWrap
                        maximumLineCount: 1
                    }
                }
            }
            HeroCountText {
                id: shown
                objectName: "heroActionLabel"
                anchors.left: parent.left
                withShadow: false
                text: chip.label
                color: chip.shownLabelColor
                wrapMode: Text.NoWrap
                maximumLineCount: 1
            }
        }
    }
    TapHandler {
        enabled: typeof chip.tapAction === "function"
        onTapped: chip.tapAction()
    }
}
