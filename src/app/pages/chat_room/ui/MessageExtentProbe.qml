import QtQuick

// Tells how tall the row it sits in is laid out: once the row has settled after it was built,
// again when it shows another message (a reused row) and after every change of its height. Many
// changes in one pass (a row laid out line by line, a picture that loaded) give one report of
// where they ended. A row that is leaving the list says nothing: its message is gone.
Item {
    id: probe
    // The message the row shows.
    property string messageId
    // The row whose height is told; the probe's parent unless given.
    property Item row: parent
    // Off while the row leaves the list.
    property bool active: true
    signal measured(string messageId, real height)

    visible: false

    function measure() {
        if (probe.active && row !== null && row.visible && row.height > 0)
            probe.measured(probe.messageId, row.height)
    }
    function schedule() { Qt.callLater(probe.measure) }

    Component.onCompleted: schedule()
    onMessageIdChanged: schedule()
    onActiveChanged: schedule()
    Connections {
        target: probe.row
        function onHeightChanged() { probe.schedule() }
        function onVisibleChanged() { probe.schedule() }
    }
}
