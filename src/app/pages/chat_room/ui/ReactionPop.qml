import QtQuick

// Grows a reaction in when it shows: from 82 % of its size, 12 px lower and transparent to its
// place in 220 ms, overshooting a little before it settles.
Item {
    id: pop
    // Where it grows from, as a share of its width (0 left, 1 right); from its bottom edge.
    property real originX: 0.5
    default property alias content: holder.data
    property real t: 1
    // Off for content that is built again for a change that is not new to the member.
    property bool popOnShow: true
    readonly property real settled: Math.min(1, Math.max(0, t))

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    width: implicitWidth
    height: implicitHeight

    function play() { grow.restart() }
    onVisibleChanged: if (visible && popOnShow) play()
    Component.onCompleted: if (visible && popOnShow) play()

    Item {
        id: holder
        anchors.fill: parent
        opacity: pop.settled
        transform: [
            Scale {
                origin.x: pop.originX * pop.width
                origin.y: pop.height
                xScale: 0.82 + 0.18 * pop.t
                yScale: 0.82 + 0.18 * pop.t
            },
            Translate { y: (1 - pop.settled) * 12 }
        ]
    }
    NumberAnimation {
        id: grow
        target: pop
        property: "t"
        from: 0
        to: 1
        duration: 220
        easing.type: Easing.OutBack
    }
}
