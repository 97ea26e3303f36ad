import QtQuick
import Marovine

// How to remove a widget, in three animated steps, with a note that removing keeps the data.
Rectangle {
    id: guide
    width: parent ? parent.width : 0
    height: column.height + 32
    radius: 20
    color: Theme.surfaceContainerLow
    property real t: 0
    NumberAnimation on t {
        from: 0
        to: 1
        duration: 1600
        loops: Animation.Infinite
        running: Decorations.mayRun && guide.visible
    }

    Column {
        id: column
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 12
        Row {
            spacing: 8
            Icon {
                codePoint: 0xe887
                color: Theme.onSurface
                anchors.verticalCenter: parent.verticalCenter
            }
            ThemedText {
                textStyle: Theme.titleSmall
                font.weight: Font.DemiBold
                text: Tr.t("navSlotRemoveGuideTitle")
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Row {
            id: steps
            width: parent.width
            readonly property real arrowWidth: 16
            readonly property real stepWidth: (width - 2 * arrowWidth) / 3
            Repeater {
                model: 3
                delegate: Row {
                    required property int index
                    Column {
                        width: steps.stepWidth
                        spacing: 6
                        GuideIllustration {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: Math.min(96, steps.stepWidth)
                            stage: index
                            t: guide.t
                        }
                        Row {
                            width: parent.width
                            spacing: 4
                            Rectangle {
                                width: 16
                                height: 16
                                radius: 8
                                color: Theme.primary
                                ThemedText {
                                    anchors.centerIn: parent
                                    textStyle: Theme.labelSmall
                                    color: Theme.onPrimary
                                    text: index + 1
                                }
                            }
                            ThemedText {
                                width: parent.width - 20
                                textStyle: Theme.bodySmall
                                color: Theme.onSurfaceVariant
                                wrapMode: Text.Wrap
                                text: Tr.t("navSlotRemoveGuideStep" + (index + 1))
                            }
                        }
                    }
                    Icon {
                        visible: index < 2
                        width: steps.arrowWidth
                        size: 16
                        y: 32
                        codePoint: 0xe5cc
                        color: Theme.onSurfaceVariant
                    }
                }
            }
        }
        ThemedText {
            width: parent.width
            textStyle: Theme.bodySmall
            color: Theme.onSurfaceVariant
            wrapMode: Text.Wrap
            text: Tr.t("navSlotRemoveGuideNote")
        }
    }
}
