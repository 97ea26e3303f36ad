import QtQuick
import QtQuick.Controls.Basic as Basic
import Marovine

// The duration: days, hours and quarter hours on three wheels; OK writes the whole duration.
Item {
    id: sheet
    objectName: "durationPickerSheet"
    property DurationPicker editor
    implicitHeight: column.implicitHeight + 24

    Connections {
        target: sheet.editor
        function onDone() { sheet.OverlayEntry.close(true) }
    }
    component Wheel: Column {
        id: wheel
        property alias model: tumbler.model
        property alias currentIndex: tumbler.currentIndex
        property alias tumbler: tumbler
        property var label: (i) => (i < 10 ? "0" : "") + i
        property string title
        signal turned(int index)
        // Only the member's turns count: the wheel's own start is no choice.
        property bool ready: false
        Component.onCompleted: ready = true
        spacing: 4
        Basic.Tumbler {
            id: tumbler
            width: 80
            height: 100
            visibleItemCount: 3
            onCurrentIndexChanged: if (wheel.ready) wheel.turned(currentIndex)
            delegate: Component {
                ThemedText {
                    required property int index
                    text: wheel.label(index)
                    textStyle: Theme.titleLarge
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    opacity: 1.0 - Math.abs(Basic.Tumbler.displacement) / (tumbler.visibleItemCount / 2)
                }
            }
        }
        ThemedText { anchors.horizontalCenter: parent.horizontalCenter; text: wheel.title; textStyle: Theme.labelMedium }
    }
    Column {
        id: column
        x: 16
        width: parent.width - 32
        spacing: 12
        ThemedText { text: Tr.t("eventDuration"); textStyle: Theme.titleMedium }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 12
            Wheel {
                objectName: "daysWheel"; model: 100; title: Tr.t("days")
                currentIndex: sheet.editor ? sheet.editor.days : 0
                onTurned: (i) => sheet.editor.turnDays(i)
            }
            Wheel {
                objectName: "hoursWheel"; model: 24; title: Tr.t("hours")
                currentIndex: sheet.editor ? sheet.editor.hours : 0
                onTurned: (i) => sheet.editor.turnHours(i)
            }
            Wheel {
                objectName: "minutesWheel"; model: 4; title: Tr.t("minutes")
                label: (i) => (i === 0 ? "0" : "") + 15 * i
                currentIndex: sheet.editor ? sheet.editor.minutesWheel : 0
                onTurned: (i) => sheet.editor.turnMinutes(i)
            }
        }
        Rectangle {
            objectName: "durationOk"
            anchors.horizontalCenter: parent.horizontalCenter
            width: okRow.implicitWidth + 32
            height: 40
            radius: 20
            color: Theme.secondaryContainer
            Row {
                id: okRow
                anchors.centerIn: parent
                spacing: 6
                Icon { codePoint: 0xE5CA; size: 20; color: Theme.onSecondaryContainer }
                ThemedText { text: Tr.t("ok"); color: Theme.onSecondaryContainer; textStyle: Theme.labelLarge }
            }
            MouseArea { anchors.fill: parent; onClicked: sheet.editor.requestConfirm() }
        }
    }
}
