import QtQuick
import Marovine

// While a voice message is recorded: a frosted square in the middle of the room with the
// seconds on a ring. It takes no touches.
Item {
    id: display
    objectName: "recordingDisplay"
    property int seconds: 0
    // What the frosted square blurs.
    property Item backdrop: null
    // The screen's shorter side, less a margin, within 120 … 240.
    property real screenSide: 400
    readonly property real side: Math.max(120, Math.min(240, screenSide - 64))
    readonly property real ringSize: 0.72 * side
    readonly property real c: 0.36 * ringSize
    width: side
    height: side
    enabled: false

    BackdropBlur {
        objectName: "recordingBlur"
        anchors.fill: parent
        backdrop: display.backdrop
        sigma: 3
        overList: true
        radius: 32
    }
    Rectangle {
        anchors.fill: parent
        radius: 32
        color: Theme.withOpacity(Theme.surface, 0.78)
    }
    SyncTimerRing {
        anchors.centerIn: parent
        width: display.ringSize
        height: display.ringSize
        seconds: display.seconds
    }
    // Tabular figures: each digit stands in a cell as wide as the widest digit, so the number
    // keeps its place as the seconds change (the bundled face has proportional digits only).
    FontMetrics {
        id: digits
        font.family: Theme.fontFamily
        font.weight: Font.Black
        font.pixelSize: display.c
    }
    Row {
        id: number
        objectName: "recordingSeconds"
        anchors.centerIn: parent
        readonly property string text: String(display.seconds)
        readonly property real cell: {
            // Measured again whenever the face changes (the calls below alone do not tell).
            void [digits.font.family, digits.font.weight, digits.font.pixelSize]
            let widest = 0
            for (let d = 0; d < 10; ++d)
                widest = Math.max(widest, digits.advanceWidth(String(d)))
            return widest
        }
        Repeater {
            model: number.text.length
            Text {
                required property int index
                objectName: "recordingDigit"
                width: number.cell
                horizontalAlignment: Text.AlignHCenter
                text: number.text.charAt(index)
                font: digits.font
                color: Theme.onSurface
            }
        }
    }
    Text {
        objectName: "recordingUnit"
        text: "s"
        font.family: Theme.fontFamily
        font.weight: Font.Black
        font.pixelSize: 0.42 * display.c
        color: Theme.onSurface
        x: display.width / 2 + 0.78 * display.c - width / 2
        y: display.height / 2 + 0.14 * display.c - height / 2
    }
    Text {
        objectName: "recordingListening"
        width: display.ringSize
        horizontalAlignment: Text.AlignHCenter
        text: Tr.t("listening")
        elide: Text.ElideRight
        maximumLineCount: 1
        lineHeight: 1
        font.family: Theme.fontFamily
        font.pixelSize: Math.max(9, Math.min(12, 0.05 * display.side))
        color: Theme.withOpacity(Theme.onSurface, 0.62)
        x: (display.width - width) / 2
        y: display.height / 2 + display.c / 2 + 12 - height / 2
    }
}
