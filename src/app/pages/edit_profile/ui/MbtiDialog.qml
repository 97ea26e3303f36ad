import QtQuick
import Marovine

// The sixteen MBTI types in a grid of four; the current one filled. A tap picks a type.
Column {
    id: dialog
    objectName: "mbtiDialog"
    property var types: []
    property string current: ""

    padding: 20
    spacing: 16
    width: parent ? parent.width : 320

    ThemedText {
        textStyle: Theme.titleLarge
        text: Tr.t("mbti")
    }
    Grid {
        columns: 4
        spacing: 8
        Repeater {
            model: dialog.types
            delegate: Rectangle {
                required property string modelData
                readonly property bool chosen: modelData === dialog.current
                objectName: "mbtiType_" + modelData
                width: (dialog.width - 2 * dialog.padding - 3 * 8) / 4
                height: 40
                radius: 8
                color: chosen ? Theme.primary : "transparent"
                border.width: chosen ? 0 : 1
                border.color: Theme.outline
                ThemedText {
                    anchors.centerIn: parent
                    textStyle: Theme.labelLarge
                    color: parent.chosen ? Theme.onPrimary : Theme.onSurface
                    text: parent.modelData
                }
                MouseArea { anchors.fill: parent; onClicked: dialog.OverlayEntry.close(parent.modelData) }
            }
        }
    }
}
