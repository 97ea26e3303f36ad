import QtQuick
import Marovine

// A search option of the scan button's menu flying into the search bar of the page it opened, and
// back into the option when that page closes. Our router shows a page at once, without a
// transition, so the flight is laid over both: the option and the bar are hidden while a shuttle
// (the search entry in flight) moves from one's place to the other's along an arc, growing into
// the bar's shape and colour. Without a bar of the same tag on screen, or when the desktop asks
// for less motion, nothing flies. Its user lays it over the whole window, above the page stack.
Item {
    id: flight
    anchors.fill: parent
    z: 1000
    // Lengths of the page's opening and of the search page's closing, which drive the flight.
    readonly property int outDuration: 300
    readonly property int backDuration: 150

    // "out" while flying to the bar, "away" while the bar is shown, "back" while flying home. The
    // option stays hidden (its view reads `option`) from take-off to landing home.
    property string phase: ""
    property Item option: null
    property Item bar: null
    property rect barRect: Qt.rect(0, 0, 0, 0)
    property real progress: 0
    property int codePoint: 0

    function rectOf(item) {
        return item ? item.mapToItem(flight, 0, 0, item.width, item.height) : Qt.rect(0, 0, 0, 0)
    }
    // The first search hero with `tag` in the window, other than the option's own.
    function findHero(item, tag) {
        if (!item) return null
        if (item !== shuttle && item.visible && item.tag === tag && item.flightValue !== undefined)
            return item
        const children = item.children
        for (let i = 0; i < children.length; ++i) {
            const found = findHero(children[i], tag)
            if (found) return found
        }
        return null
    }
    // Flies from `from` (an option of the menu) to the search bar that the page just pushed shows.
    function launch(from, tag, symbol) {
        if (Theme.reduceMotion || flight.phase !== "") return
        const window = from ? from.Window.window : null
        const target = window ? findHero(window.contentItem, tag) : null
        if (!target) return
        option = from
        bar = target
        codePoint = symbol
        bar.opacity = 0
        flight.phase = "out"
        run(flyingOut)
    }
    // The search page closed: the shuttle flies from where the bar was into the option.
    function comeBack() {
        if (flight.phase !== "away") return
        if (!option || Theme.reduceMotion) {
            land()
            return
        }
        flight.phase = "back"
        run(flyingBack)
    }
    function run(animation) {
        flyingOut.stop()
        flyingBack.stop()
        progress = 0
        animation.start()
    }
    function land() {
        if (flight.phase === "out") {
            barRect = rectOf(bar)
            if (bar) bar.opacity = 1
            flight.phase = "away"
        } else {
            option = null
            bar = null
            flight.phase = ""
        }
    }

    NumberAnimation {
        id: flyingOut
        target: flight
        property: "progress"
        from: 0
        to: 1
        duration: flight.outDuration
        onFinished: flight.land()
    }
    NumberAnimation {
        id: flyingBack
        target: flight
        property: "progress"
        from: 0
        to: 1
        duration: flight.backDuration
        onFinished: flight.land()
    }

    // The two ends of the flight, followed while they move (the option slides home as the menu
    // closes), and the point the shuttle's centre curves through.
    readonly property rect fromRect: {
        void [progress, width, height]
        return phase === "back" ? barRect : rectOf(option)
    }
    readonly property rect toRect: {
        void [progress, width, height]
        return phase === "back" ? rectOf(option) : rectOf(bar)
    }
    readonly property real eased: progress < 0.5 ? 4 * progress * progress * progress
                                                 : 1 - Math.pow(-2 * progress + 2, 3) / 2

    Md3SearchHero {
        id: shuttle
        objectName: "chatFabHeroShuttle"
        visible: flight.phase === "out" || flight.phase === "back"
        flying: true
        // The bar's look is reached at the bar's end, whichever way the flight goes.
        flightValue: flight.phase === "back" ? 1 - flight.progress : flight.progress
        codePoint: flight.codePoint
        startColor: Theme.primaryContainer
        endColor: Theme.surfaceContainerHighest
        symbolColor: Theme.onPrimaryContainer
        readonly property real e: flight.eased
        readonly property point fromCentre: Qt.point(flight.fromRect.x + flight.fromRect.width / 2,
                                                     flight.fromRect.y + flight.fromRect.height / 2)
        readonly property point toCentre: Qt.point(flight.toRect.x + flight.toRect.width / 2,
                                                   flight.toRect.y + flight.toRect.height / 2)
        // A quadratic arc whose bend lies level with the start and in line with the end.
        readonly property point bend: Qt.point(toCentre.x, fromCentre.y)
        width: flight.fromRect.width + (flight.toRect.width - flight.fromRect.width) * e
        height: flight.fromRect.height + (flight.toRect.height - flight.fromRect.height) * e
        x: (1 - e) * (1 - e) * fromCentre.x + 2 * (1 - e) * e * bend.x + e * e * toCentre.x - width / 2
        y: (1 - e) * (1 - e) * fromCentre.y + 2 * (1 - e) * e * bend.y + e * e * toCentre.y - height / 2
    }
}
