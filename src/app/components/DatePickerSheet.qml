import QtQuick
import QtQuick.Controls.Basic as Basic
import Marovine

// A calendar for picking one day between `firstDate` and `lastDate` ({year, month, day}, month
// 1..12): a month at a time, with the way to the previous and next month and a year list. Closes
// with the picked day as {year, month, day}; dismissing it picks nothing.
Item {
    id: sheet
    objectName: "datePickerSheet"
    property var firstDate: ({ year: 1900, month: 1, day: 1 })
    property var lastDate: ({ year: 2100, month: 12, day: 31 })
    property var initialDate: lastDate
    property int shownYear: initialDate.year
    property int shownMonth: initialDate.month  // 1..12
    property var chosen: initialDate
    // Optional: an object whose selectable(year, month, day) says which days within the range
    // may be picked.
    property var dayFilter: null

    function key(d) { return d.year * 10000 + d.month * 100 + d.day }
    function inRange(d) {
        if (key(d) < key(firstDate) || key(d) > key(lastDate)) return false
        return !dayFilter || dayFilter.selectable(d.year, d.month, d.day)
    }
    function step(months) {
        const index = shownYear * 12 + (shownMonth - 1) + months
        const year = Math.floor(index / 12)
        const month = index % 12 + 1
        if (year * 100 + month < firstDate.year * 100 + firstDate.month) return
        if (year * 100 + month > lastDate.year * 100 + lastDate.month) return
        shownYear = year
        shownMonth = month
    }

    implicitHeight: column.implicitHeight + 24

    Column {
        id: column
        x: 16
        width: parent.width - 32
        spacing: 8

        Item {
            width: parent.width
            height: 48
            MouseArea {
                objectName: "datePickerPrevious"
                width: 48; height: 48
                onClicked: sheet.step(-1)
                Icon { anchors.centerIn: parent; codePoint: 0xE5CB }
            }
            Basic.ComboBox {
                objectName: "datePickerYear"
                anchors.centerIn: parent
                width: 120
                model: {
                    const years = []
                    for (let y = sheet.lastDate.year; y >= sheet.firstDate.year; --y) years.push(y)
                    return years
                }
                currentIndex: sheet.lastDate.year - sheet.shownYear
                onActivated: (index) => sheet.shownYear = sheet.lastDate.year - index
                font.family: Theme.titleMedium.family
                font.pointSize: Theme.titleMedium.pointSize
                // The theme's colours, not the control style's light grey in both modes.
                palette.buttonText: Theme.onSurface
                palette.text: Theme.onSurface
                palette.windowText: Theme.onSurface
                palette.dark: Theme.onSurface
                background: Rectangle {
                    radius: 8
                    color: Theme.surfaceContainerHigh
                }
            }
            ThemedText {
                objectName: "datePickerMonth"
                anchors.right: next.left
                anchors.verticalCenter: parent.verticalCenter
                textStyle: Theme.titleSmall
                text: Qt.locale().standaloneMonthName(sheet.shownMonth - 1, Locale.ShortFormat)
            }
            MouseArea {
                id: next
                objectName: "datePickerNext"
                anchors.right: parent.right
                width: 48; height: 48
                onClicked: sheet.step(1)
                Icon { anchors.centerIn: parent; codePoint: 0xE5CC }
            }
        }
        Basic.DayOfWeekRow {
            width: parent.width
            locale: grid.locale
            delegate: ThemedText {
                required property string shortName
                horizontalAlignment: Text.AlignHCenter
                textStyle: Theme.labelSmall
                text: shortName
            }
        }
        Basic.MonthGrid {
            id: grid
            objectName: "datePickerGrid"
            width: parent.width
            year: sheet.shownYear
            month: sheet.shownMonth - 1
            delegate: Item {
                required property var model
                readonly property var date: ({ year: model.year, month: model.month + 1, day: model.day })
                readonly property bool enabledDay: model.month === grid.month && sheet.inRange(date)
                readonly property bool selected: sheet.key(date) === sheet.key(sheet.chosen)
                objectName: enabledDay ? "day_" + model.day : ""
                implicitWidth: 40
                implicitHeight: 40
                Rectangle {
                    anchors.centerIn: parent
                    width: 36; height: 36; radius: 18
                    color: parent.selected && parent.enabledDay ? Theme.primary : "transparent"
                }
                ThemedText {
                    anchors.centerIn: parent
                    textStyle: Theme.bodyMedium
                    color: parent.selected && parent.enabledDay ? Theme.onPrimary
                         : Theme.withOpacity(Theme.onSurface, parent.enabledDay ? 1 : 0.3)
                    text: model.day
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: parent.enabledDay
                    onClicked: sheet.chosen = parent.date
                }
            }
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            SheetTextButton {
                objectName: "datePickerCancel"
                text: Tr.t("cancel")
                onClicked: sheet.OverlayEntry.close()
            }
            SheetTextButton {
                objectName: "datePickerConfirm"
                text: Tr.t("confirm")
                onClicked: sheet.OverlayEntry.close(sheet.chosen)
            }
        }
    }
}
