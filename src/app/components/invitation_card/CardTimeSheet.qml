import QtQuick
import QtQuick.Controls.Basic as Basic
import Marovine

// The start time: two wheels, hour and minute; OK writes the start's day at that time.
Item {
    id: sheet
    objectName: "cardTimeSheet"
    property CardStartEditor editor
    implicitHeight: column.implicitHeight + 24

    Connections {
        target: sheet.editor
        function onDone() { sheet.OverlayEntry.close(true) }
    }
    component Wheel: Basic.Tumbler {
        id: wheel
        width: 80
        height: 150
        visibleItemCount: 3
        delegate: Component {
            ThemedText {
                required property int index
                text: (index < 10 ? "0" : "") + index
                textStyle: Theme.titleLarge
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                opacity: 1.0 - Math.abs(Basic.Tumbler.displacement) / (wheel.visibleItemCount / 2)
            }
        }
    }
    Column {
        id: column
        x: 16
        width: parent.width - 32
        spacing: 8
        ThemedText { text: Tr.t("startingTimeHint"); textStyle: Theme.titleMedium }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 16
            Wheel { id: hours; objectName: "hourWheel"; model: 24; currentIndex: sheet.editor ? sheet.editor.hour : 0 }
            ThemedText { text: ":"; textStyle: Theme.titleLarge; anchors.verticalCenter: parent.verticalCenter }
            Wheel { id: minutes; objectName: "minuteWheel"; model: 60; currentIndex: sheet.editor ? sheet.editor.minute : 0 }
        }
        SheetFoot {
            onCancelled: sheet.OverlayEntry.close()
            onConfirmed: sheet.editor.requestTime(hours.currentIndex, minutes.currentIndex)
        }
    }
}
