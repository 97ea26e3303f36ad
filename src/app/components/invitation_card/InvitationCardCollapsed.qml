import QtQuick
import Marovine

// The collapsed face: when, name, venues and icons, length, weekly days, and a bar of the actions
// that fit the state (share, visibility, cover, the host's venues, publishing switch). A tap
// outside the bar's controls asks to expand.
Rectangle {
    id: face
    property Item card
    readonly property InvitationCardLogic logic: card ? card.logic : null
    readonly property bool cover: logic !== null && logic.hasCover
    readonly property color titleColor: logic ? card.colorOf(logic.titleRole) : Theme.onSurface

    radius: 16
    clip: true
    color: cover ? "transparent" : (logic && logic.enabled ? Theme.tertiaryContainer : Theme.surfaceContainerLowest)
    implicitHeight: upper.implicitHeight + 24 + 1 + 64

    InvitationCoverBackdrop {
        objectName: "cardCover"
        anchors.fill: parent
        visible: face.cover
        url: face.cover ? face.logic.coverUrl : ""
    }

    TapHandler { onTapped: if (face.logic) face.logic.toggle() }

    Column {
        id: upper
        x: 16
        y: 12
        width: parent.width - 32
        spacing: 4
        Item {
            width: parent.width
            height: Math.max(startRow.implicitHeight, 40)
            Row {
                id: startRow
                objectName: "collapsedStart"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 48
                spacing: 4
                ThemedText {
                    objectName: "collapsedStartMain"
                    anchors.baseline: marker.baseline
                    text: face.logic ? face.logic.startMain : ""
                    textStyle: Theme.headlineSmall
                    color: face.logic ? face.card.colorOf(face.logic.dateRole) : Theme.onSurface
                }
                ThemedText {
                    id: marker
                    text: face.logic ? face.logic.startMarker : ""
                    textStyle: Theme.labelLarge
                    color: face.logic ? face.card.colorOf(face.logic.dateRole) : Theme.onSurface
                }
            }
            MouseArea {
                objectName: "collapsedExpand"
                anchors.right: parent.right
                width: 40; height: 40
                onClicked: face.logic.toggle()
                Icon {
                    anchors.centerIn: parent
                    codePoint: 0xE5CF
                    color: face.cover ? Qt.rgba(1, 1, 1, face.logic && face.logic.enabled ? 0.96 : 0.88)
                                      : (face.logic && face.logic.enabled ? Theme.onTertiaryContainer : Theme.onSurface)
                }
            }
        }
        ThemedText {
            objectName: "cardName"
            width: parent.width
            text: face.logic ? face.logic.name : ""
            textStyle: Theme.titleMedium
            color: face.titleColor
            elide: Text.ElideRight
        }
        Item {
            width: parent.width
            height: 24
            clip: true
            Flow {
                width: parent.width
                spacing: 6
                Repeater {
                    model: face.logic ? face.logic.presenceIds : []
                    delegate: VenueLogo {
                        required property string modelData
                        objectName: "collapsedVenue_" + modelData
                        size: 24
                        venueId: modelData
                        color: "transparent"
                        glyphColor: face.titleColor
                        // A tap is the card's; the host's long press asks to take this venue off.
                        TapHandler {
                            enabled: face.logic !== null && face.logic.isHost
                            onLongPressed: face.logic.requestRemoveVenue(parent.modelData)
                        }
                    }
                }
                Repeater {
                    model: face.logic ? [face.logic.mainIcon].concat(face.logic.secondaryIcons) : []
                    delegate: Icon {
                        required property string modelData
                        codePoint: DescribeIconCatalogue.glyph(modelData)
                        color: face.titleColor
                        size: 24
                    }
                }
            }
        }
        ThemedText {
            objectName: "collapsedLength"
            text: face.logic ? face.logic.lengthText : ""
            textStyle: Theme.bodyMedium
            color: face.titleColor
        }
        Row {
            objectName: "collapsedWeekdays"
            visible: face.logic !== null && face.logic.weeklyRepeat
            spacing: 6
            readonly property color pillFill: face.cover ? Qt.rgba(1, 1, 1, 0.22)
                                              : (face.logic && face.logic.enabled ? Theme.onTertiaryContainer : Theme.onSurface)
            readonly property color pillText: face.cover ? Qt.rgba(1, 1, 1, 0.96)
                                              : (face.logic && face.logic.enabled ? Theme.tertiaryContainer : Theme.surfaceContainerLowest)
            Icon {
                codePoint: 0xE040
                size: 20
                color: face.cover ? Qt.rgba(1, 1, 1, 0.96)
                                  : (face.logic && face.logic.enabled ? Theme.onTertiaryContainer : Theme.onSurface)
            }
            Repeater {
                model: face.logic ? face.logic.collapsedWeekdays : []
                delegate: Rectangle {
                    required property string modelData
                    height: 22
                    width: label.implicitWidth + 16
                    radius: 11
                    color: parent.pillFill
                    ThemedText {
                        id: label
                        anchors.centerIn: parent
                        text: modelData
                        textStyle: Theme.labelSmall
                        font.weight: Font.DemiBold
                        color: parent.parent.pillText
                    }
                }
            }
        }
    }

    Rectangle {
        id: divider
        y: upper.y + upper.implicitHeight + 12
        x: 16
        width: parent.width - 32
        height: 1
        color: face.cover ? Qt.rgba(1, 1, 1, 0.35) : face.titleColor
    }

    Item {
        id: bar
        objectName: "collapsedBar"
        anchors.top: divider.bottom
        x: 16
        width: parent.width - 32
        height: 64

        Row {
            anchors.verticalCenter: parent.verticalCenter
            visible: face.logic !== null && !face.logic.enabled && !face.logic.showsAllSetBadge
            ThemedText {
                objectName: "collapsedStatus"
                width: Math.max(bar.width - actions.width - 8, 0)
                text: face.logic ? face.logic.statusText : ""
                textStyle: Theme.labelSmall
                color: face.titleColor
                elide: Text.ElideRight
            }
        }
        ThemedText {
            objectName: "collapsedAllSet"
            anchors.verticalCenter: parent.verticalCenter
            visible: face.logic !== null && !face.logic.enabled && face.logic.showsAllSetBadge
            text: Tr.t("allReady")
            textStyle: Theme.labelMedium
            font.weight: Font.DemiBold
            color: Theme.primary
            SequentialAnimation on opacity {
                running: Decorations.mayRun && parent.visible
                loops: Animation.Infinite
                NumberAnimation { from: 1; to: 0.45; duration: 1000; easing.type: Easing.InOutQuad }
                NumberAnimation { from: 0.45; to: 1; duration: 1000; easing.type: Easing.InOutQuad }
            }
        }
        Row {
            id: actions
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Repeater {
                model: face.logic && face.logic.enabled
                       ? [{ name: "collapsedShare", glyph: 0xE80D, on: true },
                          { name: "collapsedVisibility", glyph: face.logic.invisible ? 0xE8F5 : 0xE8F4,
                            on: face.logic.visibilityEnabled },
                          { name: "collapsedCover", glyph: 0xE43E, on: true }]
                       : []
                delegate: Rectangle {
                    required property var modelData
                    objectName: modelData.name
                    anchors.verticalCenter: parent.verticalCenter
                    width: 36; height: 36; radius: 18
                    color: Theme.tertiary
                    opacity: modelData.on ? 1 : 0.38
                    Icon { anchors.centerIn: parent; size: 20; codePoint: modelData.glyph; color: Theme.onTertiary }
                    MouseArea {
                        anchors.fill: parent
                        enabled: modelData.on
                        onClicked: {
                            if (modelData.name === "collapsedShare") face.logic.requestShare()
                            else if (modelData.name === "collapsedVisibility") face.logic.requestToggleVisible()
                            else face.logic.openEditor("cover")
                        }
                    }
                }
            }
            // The host's venues: a tap links another, a long press takes one off.
            Item {
                objectName: "collapsedVenueControl"
                anchors.verticalCenter: parent.verticalCenter
                visible: face.logic !== null && face.logic.isHost
                         && (face.logic.enabled || !face.logic.showsAllSetBadge)
                width: venueStack.visible ? venueStack.width : addVenue.width
                height: 40
                VenueLogoStack {
                    id: venueStack
                    objectName: "collapsedVenueStack"
                    presenceIds: face.logic ? face.logic.presenceIds : []
                    iconColor: Theme.tertiary
                    borderColor: Theme.surface
                    onTapped: face.logic.requestAddVenue()
                    onLongPressed: face.logic.requestManageVenues()
                }
                Rectangle {
                    id: addVenue
                    objectName: "collapsedAddVenue"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !venueStack.visible
                    width: 36; height: 36; radius: 18
                    color: Theme.tertiary
                    Icon { anchors.centerIn: parent; size: 20; codePoint: 0xE729; color: Theme.onTertiary }
                    MouseArea { anchors.fill: parent; onClicked: face.logic.requestAddVenue() }
                }
            }
            CardSwitch {
                objectName: "collapsedSwitch"
                anchors.verticalCenter: parent.verticalCenter
                checked: face.logic !== null && face.logic.released
                enabled: face.logic !== null && face.logic.switchEnabled
                onToggled: (wanted) => face.logic.requestRelease(wanted)
            }
        }
    }
}
