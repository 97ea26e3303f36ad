import QtQuick
import Marovine

// The search entry that flies into the next page's search bar. At rest it shows its child. The
// page transition of the router drives the flight: it sets `flying` and moves `flightValue`
// from 0 to 1 (also while the member drags the page back). In flight it is a material whose
// corners go from 16 to 12, whose elevation drops from 3 to 0 and whose colour goes from
// `startColor` to `endColor`, with the symbol fading out.
Item {
    id: hero
    property string tag: ""
    property int codePoint: 0xE8B6
    property color startColor: Theme.primaryContainer
    property color endColor: Theme.surfaceContainerHighest
    property color symbolColor: Theme.onPrimaryContainer
    property bool flying: false
    property real flightValue: 0
    default property alias content: rest.data

    // The emphasized ease-in-out cubic of the flight, of the value clamped to 0..1.
    readonly property real eased: emphasized(Math.max(0, Math.min(1, flightValue)))

    // A cubic Bézier from (0, 0) to (1, 1) through the control points (a, b) and (c, d), solved
    // for x by bisection.
    function cubic(a, b, c, d, t) {
        function at(p1, p2, m) { return 3 * p1 * (1 - m) * (1 - m) * m + 3 * p2 * (1 - m) * m * m + m * m * m }
        let lo = 0, hi = 1
        for (let i = 0; i < 40; ++i) {
            const mid = (lo + hi) / 2
            if (at(a, c, mid) < t) lo = mid; else hi = mid
        }
        return at(b, d, (lo + hi) / 2)
    }
    // Two cubic pieces joined at (0.166666, 0.4).
    function emphasized(t) {
        const mx = 0.166666, my = 0.4
        if (t < mx)
            return cubic(0.05 / mx, 0 / my, 0.133333 / mx, 0.06 / my, t / mx) * my
        const sx = 1 - mx, sy = 1 - my
        return cubic((0.208333 - mx) / sx, (0.82 - my) / sy, (0.25 - mx) / sx, (1 - my) / sy, (t - mx) / sx) * sy + my
    }

    implicitWidth: rest.childrenRect.width
    implicitHeight: rest.childrenRect.height

    Item {
        id: rest
        anchors.fill: parent
        visible: !hero.flying
    }
    Rectangle {
        objectName: "md3SearchHeroShadow"
        visible: hero.flying
        anchors.fill: shuttle
        anchors.topMargin: 3 * (1 - hero.eased)
        anchors.bottomMargin: -3 * (1 - hero.eased)
        radius: shuttle.radius
        color: Theme.withOpacity(Theme.shadow, 0.18 * (1 - hero.eased))
    }
    Rectangle {
        id: shuttle
        objectName: "md3SearchHeroShuttle"
        visible: hero.flying
        anchors.fill: parent
        radius: 16 + (12 - 16) * hero.eased
        color: Qt.rgba(hero.startColor.r + (hero.endColor.r - hero.startColor.r) * hero.eased,
                       hero.startColor.g + (hero.endColor.g - hero.startColor.g) * hero.eased,
                       hero.startColor.b + (hero.endColor.b - hero.startColor.b) * hero.eased,
                       hero.startColor.a + (hero.endColor.a - hero.startColor.a) * hero.eased)
        clip: true
        Icon {
            anchors.centerIn: parent
            codePoint: hero.codePoint
            size: 24
            color: hero.symbolColor
            opacity: 1 - hero.eased
        }
    }
}
