import QtQuick
import QtQuick.Controls.Basic
import Marovine

// The chat tab's schedule: the activities of the member's rooms in one week or one month, by
// day, under a header that moves through the weeks or months.
Item {
    id: tab
    objectName: "activityScheduleTab"
    // Whether the schedule is the sub-tab shown; it reads nothing until it first is.
    property bool active: true
    readonly property alias logic: logic
    // One row of controls from this width on, two below it.
    readonly property bool wide: width >= 420
    // The member scrolled the agenda by `delta` pixels (down positive).
    signal scrolled(real delta)

    ActivityScheduleLogic {
        id: logic
        active: tab.active
    }

    component ChevronButton: Item {
        id: chevron
        property int codePoint: 0
        property string tooltip: ""
        signal clicked
        width: 40
        height: 40
        Accessible.role: Accessible.Button
        Accessible.name: tooltip
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: Theme.onSurface
            opacity: chevronTap.pressed ? 0.12 : chevronHover.hovered ? 0.06 : 0
        }
        Icon {
            anchors.centerIn: parent
            codePoint: chevron.codePoint
            size: 24
            color: Theme.onSurface
        }
        TapHandler {
            id: chevronTap
            onTapped: chevron.clicked()
        }
        HoverHandler {
            id: chevronHover
        }
        ToolTip.visible: chevronHover.hovered && tooltip !== ""
        ToolTip.delay: 800
        ToolTip.text: tooltip
    }

    Rectangle {
        id: header
        objectName: "scheduleHeader"
        visible: logic.signedIn
        width: parent.width
        height: tab.wide ? 56 : 100
        color: Theme.surface

        ChevronButton {
            id: previous
            objectName: "schedulePrevious"
            x: 4
            y: 8
            codePoint: 0xE5CB
            tooltip: Tr.t("activitySchedulePreviousMonth")
            onClicked: logic.previous()
        }
        ThemedText {
            objectName: "scheduleTitle"
            x: previous.x + previous.width + 4
            y: previous.y
            width: next.x - x - 4
            height: previous.height
            text: logic.title
            textStyle: Theme.titleMedium
            font.weight: Font.Bold
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: tab.wide ? Text.NoWrap : Text.Wrap
            maximumLineCount: tab.wide ? 1 : 2
            // On one line a week's two dates shrink a little before they are cut.
            fontSizeMode: tab.wide ? Text.HorizontalFit : Text.FixedSize
            minimumPointSize: 9
            elide: Text.ElideRight
        }
        ChevronButton {
            id: next
            objectName: "scheduleNext"
            x: tab.wide ? today.x - width - 2 : header.width - width - 4
            y: previous.y
            codePoint: 0xE5CC
            tooltip: Tr.t("activityScheduleNextMonth")
            onClicked: logic.next()
        }
        Rectangle {
            id: today
            objectName: "scheduleToday"
            x: tab.wide ? segments.x - width - 4 : 8
            y: tab.wide ? previous.y + (previous.height - height) / 2 : 56
            width: todayText.implicitWidth + 24
            height: 36
            radius: height / 2
            color: todayTap.pressed ? Theme.surfaceContainerHigh : "transparent"
            Accessible.role: Accessible.Button
            Accessible.name: todayText.text
            ThemedText {
                id: todayText
                anchors.centerIn: parent
                text: Tr.t("activityScheduleToday")
                textStyle: Theme.labelLarge
                color: Theme.primary
            }
            TapHandler {
                id: todayTap
                onTapped: logic.goToday()
            }
        }
        // Two segments, exactly one of them selected: the selected one a pill inside the frame.
        Rectangle {
            id: segments
            objectName: "scheduleRange"
            x: header.width - width - 8
            y: today.y
            width: segmentRow.implicitWidth + 6
            height: 36
            radius: height / 2
            color: "transparent"
            border.width: 1
            border.color: Theme.outline
            Row {
                id: segmentRow
                x: 3
                y: 3
                Repeater {
                    model: [
                        { key: "scheduleWeek", label: "activityScheduleViewWeek", week: true },
                        { key: "scheduleMonth", label: "activityScheduleViewMonth", week: false }
                    ]
                    delegate: Rectangle {
                        id: segment
                        required property var modelData
                        readonly property bool selected: logic.weekRange === modelData.week
                        objectName: modelData.key
                        width: segmentText.implicitWidth + (tab.wide ? 20 : 28)
                        height: segments.height - 6
                        radius: height / 2
                        color: selected ? Theme.secondaryContainer : "transparent"
                        Accessible.role: Accessible.Button
                        Accessible.name: segmentText.text
                        ThemedText {
                            id: segmentText
                            anchors.centerIn: parent
                            text: Tr.t(segment.modelData.label)
                            textStyle: Theme.labelLarge
                            color: segment.selected ? Theme.onSecondaryContainer : Theme.onSurface
                        }
                        TapHandler {
                            onTapped: logic.weekRange = segment.modelData.week
                        }
                    }
                }
            }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.outlineVariant
        }
    }

    Item {
        id: body
        anchors.top: header.visible ? header.bottom : parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        BusyIndicator {
            objectName: "scheduleLoading"
            anchors.centerIn: parent
            visible: logic.loading
            running: Decorations.mayRun && visible
        }
        ThemedText {
            objectName: "scheduleEmpty"
            anchors.centerIn: parent
            width: parent.width - 48
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            visible: logic.signedIn && !logic.loading && logic.empty
            text: Tr.t("activityScheduleEmpty")
            textStyle: Theme.bodyMedium
            color: Theme.onSurfaceVariant
        }
        ListView {
            id: agenda
            objectName: "scheduleAgenda"
            anchors.fill: parent
            clip: true
            visible: logic.signedIn && !logic.loading && !logic.empty
            model: logic.sections
            boundsBehavior: Flickable.DragAndOvershootBounds
            property real lastY: contentY
            onContentYChanged: {
                if (moving) tab.scrolled(contentY - lastY)
                lastY = contentY
            }
            footer: Item {
                width: agenda.width
                height: Theme.navigationBarHeight + 24
            }
            delegate: Item {
                id: section
                required property int index
                required property string key
                required property bool undated
                required property string weekday
                required property int dayOfMonth
                required property bool today
                required property var cards
                // Undated activities come first; a day follows 16 pixels after what is above
                // it, the first one 8.
                readonly property real gap: undated ? 0 : index === 0 ? 8 : 16
                readonly property real cardsX: undated ? 16 : today ? 72 : 82

                objectName: "scheduleSection-" + key
                width: agenda.width
                height: gap + content.height

                Column {
                    id: content
                    y: section.gap
                    x: section.cardsX
                    width: section.width - x - 12
                    spacing: 8

                    ThemedText {
                        visible: section.undated
                        topPadding: 8
                        text: Tr.t("activityScheduleNoTime")
                        textStyle: Theme.titleSmall
                        color: Theme.onSurfaceVariant
                    }
                    Repeater {
                        model: section.cards
                        delegate: Item {
                            id: slot
                            required property var modelData
                            width: content.width
                            height: eventCard.height
                            ScheduleEventCard {
                                id: eventCard
                                entry: slot.modelData
                                x: section.today ? 10 : 0
                                width: parent.width - x
                                height: implicitHeight
                                onOpened: logic.openCard(slot.modelData.activityId,
                                                         slot.modelData.startMs)
                                onMenuRequested: function(anchor) {
                                    cardMenu.activityId = slot.modelData.activityId
                                    cardMenu.startMs = slot.modelData.startMs
                                    cardMenu.popup(anchor, 0, anchor.height)
                                }
                            }
                        }
                    }
                }
                // Today's rail: one stripe beside all of today's cards.
                Rectangle {
                    objectName: section.today ? "scheduleTodayRail" : ""
                    visible: section.today
                    x: section.cardsX
                    y: content.y + 10
                    width: 10
                    height: Math.max(0, content.height - 20)
                    color: Qt.rgba(Theme.tertiaryContainer.r, Theme.tertiaryContainer.g,
                                   Theme.tertiaryContainer.b, 0.5)
                    Rectangle {
                        x: 3
                        width: 3
                        height: parent.height
                        color: Theme.tertiary
                    }
                }
                // The day's chip stays at the top of the list while its section scrolls under it.
                ScheduleDayChip {
                    objectName: "scheduleDayChip-" + section.key
                    visible: !section.undated
                    x: 8
                    y: Math.max(section.gap + 8,
                                Math.min(agenda.contentY - section.y + 8,
                                         section.height - height))
                    z: 1
                    weekday: section.weekday
                    dayOfMonth: section.dayOfMonth
                }
            }
        }
    }

    Menu {
        id: cardMenu
        objectName: "scheduleCardMenu"
        property string activityId
        property real startMs: -1
        background: Rectangle {
            implicitWidth: 200
            color: Theme.surfaceContainerHigh
            radius: 12
        }
        MenuItem {
            objectName: "scheduleAddToCalendar"
            // The menu's value: "cal".
            property string value: "cal"
            text: Tr.t("activityScheduleAddToCalendar")
            palette.windowText: Theme.onSurface
            palette.light: Theme.surfaceContainerHighest
            onTriggered: logic.addToCalendar(cardMenu.activityId, cardMenu.startMs)
        }
    }
}
