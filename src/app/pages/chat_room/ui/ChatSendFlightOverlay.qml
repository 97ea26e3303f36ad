import QtQuick
import Marovine

// The text just sent, flying from the composer's pill to its bubble in the list while the row
// itself stays unseen. It looks for the bubble after each of the first frames (a new row is laid
// out a frame or two after it is inserted); a bubble still not there after seven looks, or one
// wider than 82 % of the screen (a card, not a text), gives way to the estimated size, landing
// 8 above the pill and flush with its right edge. The flight starts at the pill's bottom-right
// corner with the bubble's size and lasts 220 ms, across along an ease-out quintic curve and
// down along a curve of its own. While it flies it keeps aiming at the bubble where it is now:
// the list may scroll under it, or another message may land and push the row up. It takes no
// touches. A new send replaces the flight in flight (that row shows at once); the row taking its
// stored id keeps it. `done` tells its user to clear the flight.
Item {
    id: overlay
    objectName: "sendFlightOverlay"
    // {messageId, text, fromRect, serial} as the composer gives it.
    property var flight: ({})
    // The bubble of a message id, or null while its row is not built.
    property var findTarget: function (messageId) { return null }
    signal done

    readonly property int duration: 220
    readonly property int maxAttempts: 7
    readonly property real maxTargetShare: 0.82

    property int serial: -1
    property int attempt: 0
    property bool started: false
    property bool hasSize: false
    property bool hasPosition: false
    // The bubble's size and top-left in the window's coordinates.
    property size targetSize: Qt.size(0, 0)
    property point targetPosition: Qt.point(0, 0)
    // The flight's progress across and down.
    property real across: 0
    property real down: 0

    enabled: false

    function begin() {
        if (flight.serial === undefined || flight.serial === serial) return
        flying.stop()
        serial = flight.serial
        attempt = 0
        started = false
        hasSize = false
        hasPosition = false
        across = 0
        down = 0
    }
    onFlightChanged: {
        if (flight.serial !== serial) begin()
        else if (!started) capture()
    }
    Component.onCompleted: begin()

    // Takes the bubble's size and place when it is laid out and is a text's, not a card's.
    function capture() {
        const item = findTarget(flight.messageId)
        if (!item || item.width <= 0 || item.height <= 0 || item.width > maxTargetShare * width)
            return false
        const at = item.mapToItem(null, 0, 0)
        targetSize = Qt.size(item.width, item.height)
        targetPosition = Qt.point(at.x, at.y)
        hasSize = true
        hasPosition = true
        return true
    }
    function kickoff() {
        if (started || serial < 0) return
        capture()
        ++attempt
        if (!hasSize && attempt < maxAttempts) return
        const from = flight.fromRect
        if (!hasSize) {
            targetSize = ChatSendMotion.estimateBubbleSize(flight.text, width)
            hasSize = true
        }
        if (!hasPosition) {
            targetPosition = Qt.point(from.x + from.width - targetSize.width,
                                      from.y - targetSize.height - 8)
            hasPosition = true
        }
        started = true
        flying.start()
    }

    // Runs while the overlay lives (the length of one flight), so that the looks after a new
    // send come on the very next frames.
    FrameAnimation {
        running: true
        onTriggered: overlay.kickoff()
    }
    ParallelAnimation {
        id: flying
        NumberAnimation {
            target: overlay; property: "across"; from: 0; to: 1; duration: overlay.duration
            easing.type: Easing.BezierSpline; easing.bezierCurve: [0.23, 1, 0.32, 1, 1, 1]
        }
        NumberAnimation {
            target: overlay; property: "down"; from: 0; to: 1; duration: overlay.duration
            easing.type: Easing.BezierSpline
            easing.bezierCurve: [0.19919473, 0.01064453, 0.27920937, 0.91025391, 1, 1]
        }
        onFinished: overlay.done()
    }
    // Every frame of the flight follows the bubble; one that is gone keeps its last place.
    onAcrossChanged: if (started) capture()
    // A frame's layout comes after the flight's step and may move the bubble (the composer
    // shrinks once emptied, the row settles as its stored copy replaces it): the aim is taken
    // again once the frame is laid out, so that the flight is drawn where the bubble is drawn.
    Connections {
        target: overlay.started ? overlay.Window.window : null
        function onAfterAnimating() { overlay.capture() }
    }

    readonly property rect from: flight.fromRect !== undefined ? flight.fromRect : Qt.rect(0, 0, 0, 0)
    readonly property real startX: from.x + from.width - targetSize.width
    readonly property real startY: from.y + from.height - targetSize.height

    Rectangle {
        id: shuttle
        objectName: "sendFlightBubble"
        visible: overlay.started
        readonly property point place: overlay.mapFromItem(null,
            overlay.startX + (overlay.targetPosition.x - overlay.startX) * overlay.across,
            overlay.startY + (overlay.targetPosition.y - overlay.startY) * overlay.down)
        x: place.x
        y: place.y
        width: overlay.targetSize.width
        height: overlay.targetSize.height
        radius: 20
        color: Theme.tertiaryContainer
        ThemedText {
            x: 16
            width: parent.width - 32
            height: parent.height - 24
            anchors.verticalCenter: parent.verticalCenter
            verticalAlignment: Text.AlignVCenter
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.Wrap
            maximumLineCount: 12
            elide: Text.ElideRight
            textFormat: Text.PlainText
            text: overlay.flight.text !== undefined ? overlay.flight.text : ""
            textStyle: Theme.bodyMedium
            color: Theme.onTertiaryContainer
        }
    }
}
