import QtQuick
import Marovine

// The expanded face: every field with its editor, the weekly repeat, the audience, joining
// without approval, what is still missing, the status or the all-set badge, delete (while not
// live) and the publishing switch.
Rectangle {
    id: face
    property Item card
    readonly property InvitationCardLogic logic: card ? card.logic : null
    readonly property color content: logic ? card.colorOf(logic.contentRole) : Theme.onSurface
    readonly property var rows: logic ? logic.rows : ({})

    // A missing value is faint; on a published card's own colour the theme's faint on-surface
    // would not read, so it is the card's ink at half strength there.
    readonly property color missingColor: logic && logic.enabled
                                          ? Theme.withOpacity(Theme.onTertiaryContainer, 0.5)
                                          : Theme.withOpacity(Theme.onSurface, 0.38)
    function valueColor(row) {
        if (!rows[row] || rows[row].missing) return missingColor
        return card.colorOf(logic.valueRole)
    }

    radius: 16
    color: logic && logic.enabled ? Theme.tertiaryContainer : Theme.surfaceContainerLowest
    implicitHeight: column.implicitHeight + 16

    component Row_: Column {
        id: entry
        property string key
        property string missingKey
        property int glyph
        property string hint
        property string value: face.rows[key] ? face.rows[key].value : ""
        property color valueColor: face.valueColor(key)
        property string editor
        width: column.width
        InvitationInfoItem {
            objectName: "row_" + entry.key
            width: parent.width
            iconCodePoint: entry.glyph
            iconColor: face.content
            text: entry.value
            hint: entry.hint
            textColor: entry.valueColor
            tappable: true
            onTapped: face.logic.openEditor(entry.editor)
        }
        ThemedText {
            objectName: "missing_" + entry.key
            visible: entry.missingKey !== "" && face.logic !== null
                     && face.logic.missingHints.indexOf(entry.missingKey) >= 0
            x: 28
            text: Tr.t("stillMissingHint")
            textStyle: Theme.bodySmall
            color: Theme.error
        }
    }

    Column {
        id: column
        x: 16
        y: 8
        width: parent.width - 32

        Item {
            width: parent.width
            height: 48
            ThemedText {
                objectName: "expandedTitle"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 48
                text: face.logic ? face.logic.name : ""
                textStyle: Theme.titleLarge
                color: face.content
                elide: Text.ElideRight
                TapHandler { onTapped: face.logic.openEditor("name") }
            }
            MouseArea {
                objectName: "expandedCollapse"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 40; height: 40
                enabled: face.logic !== null && face.logic.activityId !== ""
                onClicked: face.logic.toggle()
                Icon { anchors.centerIn: parent; codePoint: 0xE5CE; color: face.content }
            }
        }
        Row_ {
            key: "startDate"; missingKey: "startedAt"; glyph: 0xE878; hint: Tr.t("startingDateHint"); editor: "date"
            valueColor: face.logic ? face.card.colorOf(face.logic.startValueRole) : Theme.onSurface
        }
        Row_ {
            key: "startTime"; missingKey: "startedAt"; glyph: 0xE8B5; hint: Tr.t("startingTimeHint"); editor: "time"
            valueColor: face.logic ? face.card.colorOf(face.logic.startValueRole) : Theme.onSurface
        }
        Column {
            objectName: "weeklyRow"
            width: parent.width
            spacing: 6
            readonly property color lineColor: face.logic && (face.logic.weeklyRepeat || face.logic.enabled)
                                               ? face.content : Theme.withOpacity(Theme.onSurface, 0.38)
            Item {
                width: parent.width
                height: 40
                Icon { anchors.verticalCenter: parent.verticalCenter; size: 20; codePoint: 0xE040; color: parent.parent.lineColor }
                ThemedText {
                    x: 28
                    anchors.verticalCenter: parent.verticalCenter
                    text: Tr.t("weeklyRepeatLabel")
                    color: parent.parent.lineColor
                }
                CardSwitch {
                    objectName: "weeklySwitch"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    checked: face.logic !== null && face.logic.weeklyRepeat
                    enabled: face.logic !== null && face.logic.weeklyEditable
                    onToggled: (wanted) => face.logic.requestWeeklyRepeat(wanted)
                }
            }
            Row {
                id: pills
                visible: face.logic !== null && face.logic.weeklyRepeat
                width: parent.width
                readonly property int chosen: face.logic ? face.logic.weekdayPills.filter(p => p.chosen).length : 0
                spacing: Math.max(0, (width - chosen * 48 - (7 - chosen) * 36) / 6)
                Repeater {
                    model: face.logic ? face.logic.weekdayPills : []
                    delegate: Rectangle {
                        required property var modelData
                        objectName: "pill_" + modelData.day
                        height: 36
                        width: modelData.chosen ? 48 : 36
                        radius: 18
                        color: modelData.chosen ? face.content : "transparent"
                        border.width: modelData.chosen ? 0 : 1.5
                        border.color: Theme.withOpacity(face.content, 0.6)
                        Behavior on width { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
                        ThemedText {
                            anchors.centerIn: parent
                            text: modelData.chosen ? modelData.label : modelData.letter
                            textStyle: Theme.labelMedium
                            font.weight: modelData.chosen ? Font.DemiBold : Font.Normal
                            color: modelData.chosen ? (face.logic.enabled ? Theme.tertiaryContainer : Theme.surfaceContainerLowest)
                                                    : face.content
                        }
                        MouseArea {
                            anchors.fill: parent
                            enabled: face.logic.weeklyEditable
                            onClicked: face.logic.requestToggleWeekday(modelData.day)
                        }
                    }
                }
            }
            ThemedText {
                visible: face.logic !== null && face.logic.weeklyRepeat && face.logic.missingHints.indexOf("weekdays") >= 0
                text: Tr.t("stillMissingHint")
                textStyle: Theme.bodySmall
                color: Theme.error
            }
            ThemedText {
                objectName: "nextOccurrence"
                visible: text !== ""
                text: face.logic ? face.logic.nextOccurrenceText : ""
                textStyle: Theme.labelSmall
                color: face.content
            }
        }
        Row_ { key: "duration"; missingKey: "duration"; glyph: 0xE425; hint: Tr.t("durationHint"); editor: "duration" }
        StayDetailsRows {
            objectName: "stayRows"
            visible: face.logic !== null && face.logic.isStay
            width: column.width
            details: face.logic ? face.logic.stayDetails : ({})
            maxParticipants: face.logic ? face.logic.maxParticipants : undefined
            editable: true
            iconColor: face.content
            textColor: face.content
            onPicked: (details) => face.logic.requestStayDetails(details)
        }
        Row_ { key: "description"; glyph: 0xE873; hint: Tr.t("detailsHint"); editor: "description" }
        Row_ {
            key: "audience"; missingKey: "groups"; glyph: 0xE7EF; hint: Tr.t("broadcastHint"); editor: "audience"
            valueColor: face.logic && face.logic.rows.audience.missing ? face.missingColor : face.content
        }
        Row_ { key: "address"; missingKey: "address"; glyph: 0xE0C8; hint: Tr.t("addressHint"); editor: "address" }
        Row_ { key: "maxParticipants"; glyph: 0xE7FB; hint: Tr.t("maxParticipantsHint"); editor: "participants" }
        Item {
            objectName: "row_icons"
            width: parent.width
            height: 56
            Flow {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                spacing: 12
                Repeater {
                    model: face.logic ? face.logic.presenceIds : []
                    delegate: Rectangle {
                        required property string modelData
                        width: 40; height: 40; radius: 20
                        color: "transparent"
                        border.color: face.content
                        Icon { anchors.centerIn: parent; codePoint: 0xEA12; color: face.content }
                    }
                }
                Repeater {
                    model: face.logic ? [face.logic.mainIcon].concat(face.logic.secondaryIcons) : []
                    delegate: Icon {
                        required property string modelData
                        size: 32
                        codePoint: DescribeIconCatalogue.glyph(modelData)
                        color: face.content
                    }
                }
            }
            TapHandler { onTapped: face.logic.openEditor("icons") }
        }
        Item {
            objectName: "skipApprovalRow"
            visible: face.logic !== null && face.logic.skipApprovalShown
            width: parent.width
            height: visible ? 48 : 0
            readonly property color lineColor: face.logic && (face.logic.skipJoinApproval || face.logic.enabled)
                                               ? face.content : Theme.withOpacity(Theme.onSurface, 0.38)
            Icon { anchors.verticalCenter: parent.verticalCenter; size: 20; codePoint: 0xE174; color: parent.lineColor }
            ThemedText {
                x: 28
                width: parent.width - 28 - 56
                anchors.verticalCenter: parent.verticalCenter
                text: Tr.t("skipJoinApprovalTitle")
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                color: parent.lineColor
            }
            CardSwitch {
                objectName: "skipApprovalSwitch"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                checked: face.logic !== null && face.logic.skipJoinApproval
                onToggled: (wanted) => face.logic.requestSkipJoinApproval(wanted)
            }
        }
        Rectangle { width: parent.width; height: 1; color: face.content }
        Item {
            width: parent.width
            height: 64
            Row {
                id: deleteAction
                objectName: "deleteAction"
                visible: face.logic !== null && face.logic.canDelete
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Icon { size: 20; codePoint: 0xE872; color: face.content; anchors.verticalCenter: parent.verticalCenter }
                ThemedText { text: Tr.t("delete"); color: face.content; anchors.verticalCenter: parent.verticalCenter }
                Item { width: 8; height: 1 }
                Rectangle { width: 1; height: 24; color: face.content; anchors.verticalCenter: parent.verticalCenter }
                TapHandler { onTapped: face.logic.requestDelete() }
            }
            ThemedText {
                objectName: "expandedStatus"
                anchors.verticalCenter: parent.verticalCenter
                x: deleteAction.visible ? deleteAction.width + 12 : 0
                width: parent.width - x - 56
                text: face.logic ? (face.logic.showsAllSetBadge ? Tr.t("allReady") : face.logic.statusText) : ""
                font.weight: face.logic && face.logic.showsAllSetBadge ? Font.DemiBold : Font.Normal
                color: face.logic && face.logic.showsAllSetBadge ? Theme.primary
                       : face.logic && face.logic.ready ? (face.logic.enabled ? Theme.onTertiaryContainer : Theme.onSurface)
                       : Theme.withOpacity(Theme.onSurface, 0.38)
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                SequentialAnimation on opacity {
                    running: Decorations.mayRun && face.logic !== null && face.logic.showsAllSetBadge
                             && face.visible
                    loops: Animation.Infinite
                    NumberAnimation { from: 1; to: 0.45; duration: 1000; easing.type: Easing.InOutQuad }
                    NumberAnimation { from: 0.45; to: 1; duration: 1000; easing.type: Easing.InOutQuad }
                }
            }
            CardSwitch {
                objectName: "expandedSwitch"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                checked: face.logic !== null && face.logic.released
                enabled: face.logic !== null && face.logic.switchEnabled
                onToggled: (wanted) => face.logic.requestRelease(wanted)
            }
        }
    }
}
