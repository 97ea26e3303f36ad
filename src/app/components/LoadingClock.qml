import QtQuick
import Marovine

// The app's loading indicator: the first 15 activity tags on a ring in
// a card; the highlighted one shows its icon, the others a dot; the highlight moves every 1.5 s.
Item {
    id: clock
    objectName: "loadingClock"

    // The caption box is 0.32 of the screen's width; the window stands for the screen.
    property real screenWidth: Window.width > 0 ? Window.width : 430
    readonly property LoadingClockState logic: clockState

    implicitWidth: 240 + 2 * 32
    implicitHeight: 240 + 2 * 32

    LoadingClockState {
        id: clockState
        running: Decorations.mayRun && clock.visible
    }

    Rectangle {
        id: card
        objectName: "loadingClockCard"
        anchors.centerIn: parent
        width: Math.max(0, Math.min(parent.width - 64, 240))
        height: Math.max(0, Math.min(parent.height - 64, 240))
        radius: 32
        color: Theme.surface

        readonly property real ringRadius: width / 2 - clockState.iconSize

        Repeater {
            model: clockState.entries
            delegate: Item {
                id: anchorBox
                required property var modelData
                required property int index
                readonly property bool highlighted: index === clockState.index
                readonly property real angle: 2 * Math.PI * index / 15

                objectName: "loadingClockAnchor" + index
                width: clockState.iconSize
                height: clockState.iconSize
                x: card.width / 2 + card.ringRadius * Math.cos(angle) - clockState.iconSize / 2
                y: card.height / 2 + card.ringRadius * Math.sin(angle) - clockState.iconSize / 2

                Rectangle {
                    anchors.centerIn: parent
                    width: clockState.dotSize
                    height: clockState.dotSize
                    radius: clockState.dotSize / 2
                    color: Theme.withOpacity(Theme.primary, 0.5)
                    scale: anchorBox.highlighted ? 0 : 1
                    // The elastic curve swings past 0: a mirrored, nearly flat rounded rectangle
                    // makes Qt's raster scaler read before its picture (a crash), and shows
                    // nothing anyway.
                    visible: scale > 0
                    Behavior on scale {
                        NumberAnimation { duration: 1000; easing.type: Easing.InOutElastic }
                    }
                }
                Icon {
                    objectName: "loadingClockIcon" + anchorBox.index
                    anchors.centerIn: parent
                    codePoint: anchorBox.modelData.icon
                    size: clockState.iconSize
                    color: Theme.onSurface
                    scale: anchorBox.highlighted ? 1 : 0
                    visible: scale > 0
                    Behavior on scale {
                        NumberAnimation { duration: 1000; easing.type: Easing.InOutElastic }
                    }
                }
            }
        }

        ThemedText {
            id: caption
            objectName: "loadingClockCaption"
            anchors.centerIn: parent
            width: clock.screenWidth * 0.32
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textStyle: Theme.bodyMedium
            text: clockState.caption
            scale: 1
            // As the dots: hidden while the swap's curve swings through 0 and below.
            visible: scale > 0

            // The first text shows at once; only a change of tag swaps with the animation.
            property bool shown: false
            Component.onCompleted: shown = true
            onTextChanged: if (shown) swap.restart()
            SequentialAnimation {
                id: swap
                NumberAnimation { target: caption; property: "scale"; from: 0; to: 1; duration: 1000; easing.type: Easing.InOutElastic }
            }
        }
    }
}
