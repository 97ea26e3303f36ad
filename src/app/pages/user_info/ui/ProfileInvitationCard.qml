import QtQuick
import Marovine

// An invitation as a member's profile or a venue's page lists it. Collapsed: when, what, how far
// and the open places, over the cover when there is one. Expanded: the details, who takes part,
// the distance, the meeting point and the footer to join or share. The list says which card is
// expanded; a tap outside the card's own controls reports the activity's id in `tapped`.
Item {
    id: card
    objectName: "profileInvitationCard_" + logic.activityId
    property var activity
    property var viewerPosition
    property bool expanded: false
    property string guestPhotoUrl: ""
    property string guestName: ""
    readonly property ProfileInvitationCardLogic logic: logic
    signal tapped(string activityId)

    implicitHeight: expanded ? (expandedLoader.item ? expandedLoader.item.implicitHeight : 0)
                              : collapsedFace.implicitHeight

    ProfileInvitationCardLogic {
        id: logic
        activity: card.activity
        viewerPosition: card.viewerPosition
        expanded: card.expanded
        guestPhotoUrl: card.guestPhotoUrl
        guestName: card.guestName
    }

    Rectangle {
        id: collapsedFace
        objectName: "profileCardCollapsed"
        visible: !card.expanded
        width: parent.width
        height: implicitHeight
        implicitHeight: summary.implicitHeight + 32
        radius: 16
        clip: true
        color: logic.hasCover ? "transparent" : Theme.tertiaryContainer
        readonly property color ink: logic.hasCover ? Qt.rgba(1, 1, 1, 0.95) : Theme.onTertiaryContainer

        InvitationCoverBackdrop {
            objectName: "profileCardCover"
            anchors.fill: parent
            visible: logic.hasCover
            url: logic.coverUrl
        }
        MouseArea {
            objectName: "profileCardExpand"
            anchors.fill: parent
            onClicked: card.tapped(logic.activityId)
        }
        Column {
            id: summary
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 6
            Row {
                spacing: 6
                ThemedText {
                    id: start
                    objectName: "profileCardStart"
                    text: logic.startMain
                    textStyle: Theme.headlineMedium
                    color: collapsedFace.ink
                }
                ThemedText {
                    anchors.baseline: start.baseline
                    visible: text !== ""
                    text: logic.startMarker
                    textStyle: Theme.labelLarge
                    color: collapsedFace.ink
                }
            }
            ThemedText {
                objectName: "profileCardName"
                width: parent.width
                text: logic.name
                textStyle: Theme.titleMedium
                color: collapsedFace.ink
                wrapMode: Text.Wrap
            }
            Flow {
                width: parent.width
                spacing: 8
                Repeater {
                    model: [logic.mainIcon].concat(logic.secondaryIcons)
                    delegate: Icon {
                        required property string modelData
                        codePoint: DescribeIconCatalogue.glyph(modelData)
                        size: 24
                        color: collapsedFace.ink
                    }
                }
            }
            ThemedText {
                text: logic.durationText
                textStyle: Theme.bodySmall
                color: collapsedFace.ink
            }
            Item {
                width: parent.width
                height: Math.max(distance.implicitHeight, slots.implicitHeight)
                ThemedText {
                    id: distance
                    objectName: "profileCardDistance"
                    visible: logic.distanceText !== ""
                    width: parent.width - slots.width - 8
                    text: logic.distanceText
                    textStyle: Theme.bodySmall
                    color: collapsedFace.ink
                    elide: Text.ElideRight
                }
                ThemedText {
                    id: slots
                    objectName: "profileCardOpenSlots"
                    anchors.right: parent.right
                    text: logic.openSlotsText
                    textStyle: Theme.labelSmall
                    font.weight: Font.ExtraBold
                    color: collapsedFace.ink
                }
            }
        }
    }

    // The open face is made only while the card is open: a list of many cards makes none.
    Loader {
        id: expandedLoader
        width: parent.width
        active: card.expanded
        visible: active
        sourceComponent: Component {
            Item {
                id: expandedFace
                objectName: "profileCardExpanded"
                width: expandedLoader.width
                height: implicitHeight
                implicitHeight: details.implicitHeight + 32

                // The card's colour breathes for as long as it stays open.
                BreathingFade {
                    anchors.fill: parent
                    minimumOpacity: 0.45
                    period: 1000
                    Rectangle {
                        width: expandedFace.width
                        height: expandedFace.height
                        radius: 16
                        color: Theme.tertiary
                    }
                }
                MouseArea {
                    objectName: "profileCardCollapse"
                    anchors.fill: parent
                    onClicked: card.tapped(logic.activityId)
                }
                Column {
                    id: details
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 2

                    ThemedText {
                        objectName: "profileCardTitle"
                        width: parent.width
                        bottomPadding: 6
                        text: logic.name
                        textStyle: Theme.titleLarge
                        wrapMode: Text.Wrap
                    }
                    ProfileInfoItem {
                        objectName: "profileCardDate"
                        width: parent.width
                        iconCodePoint: 0xE8DF
                        text: logic.startDateText
                    }
                    ProfileInfoItem {
                        width: parent.width
                        iconCodePoint: 0xE855
                        text: logic.startTimeText
                    }
                    ProfileInfoItem {
                        width: parent.width
                        iconCodePoint: 0xE422
                        text: logic.durationText
                    }
                    StayDetailsRows {
                        visible: logic.isStay
                        width: parent.width
                        details: logic.stayDetails
                        maxParticipants: logic.maxParticipants
                    }
                    ProfileInfoItem {
                        width: parent.width
                        iconCodePoint: 0xF1C6
                        text: logic.description
                    }
                    Item {
                        width: parent.width
                        height: Math.max(24, icons.height) + 16
                        Icon {
                            y: 8 + (icons.size - size) / 2
                            codePoint: 0xE8E7
                            size: 20
                            color: Theme.onSurface
                        }
                        DescribeIcons {
                            id: icons
                            objectName: "profileCardIcons"
                            x: 28
                            y: 8
                            width: parent.width - x
                            spacing: 11
                            mainTag: logic.mainIcon
                            secondaryTags: logic.secondaryIcons
                            leading: logic.venueIds.length > 0 ? venueLogos : null
                        }
                        Component {
                            id: venueLogos
                            Row {
                                spacing: 12
                                Repeater {
                                    model: logic.venueIds
                                    delegate: VenueLogo {
                                        required property string modelData
                                        objectName: "profileCardVenue_" + modelData
                                        size: 40
                                        venueId: modelData
                                        glyphColor: Theme.onSurface
                                    }
                                }
                            }
                        }
                    }
                    ProfileInfoItem {
                        width: parent.width
                        iconCodePoint: 0xF0D3
                        text: logic.maxParticipantsText
                    }
                    Flow {
                        objectName: "profileCardParticipants"
                        visible: logic.participantsShown
                        x: 28
                        width: parent.width - x
                        spacing: 12
                        bottomPadding: 8

                        RoundPhoto {
                            objectName: "profileCardLocalGuest"
                            visible: card.guestPhotoUrl !== ""
                            side: 36
                            url: card.guestPhotoUrl
                        }
                        Item {
                            visible: logic.membersStatus === ProfileInvitationCardLogic.MembersLoading
                            width: 36
                            height: 36
                            ProgressRing {
                                anchors.centerIn: parent
                                width: 18
                                height: 18
                                strokeWidth: 2
                            }
                        }
                        Icon {
                            objectName: "profileCardMembersFailed"
                            visible: logic.membersStatus === ProfileInvitationCardLogic.MembersFailed
                            codePoint: 0xF0D3
                            size: 22
                            color: Theme.outline
                        }
                        Repeater {
                            model: logic.members
                            delegate: RoundPhoto {
                                required property var modelData
                                objectName: "profileCardMember_" + modelData.uid
                                side: 36
                                url: modelData.photoUrl
                                MouseArea {
                                    anchors.fill: parent
                                    onClicked: logic.openParticipant(parent.modelData.uid)
                                }
                            }
                        }
                        Repeater {
                            model: logic.guests
                            delegate: RoundPhoto {
                                required property var modelData
                                objectName: "profileCardWebGuest"
                                side: 36
                                url: modelData.photoUrl
                            }
                        }
                    }
                    Column {
                        width: parent.width
                        visible: logic.distanceText !== ""
                        ProfileInfoItem {
                            objectName: "profileCardDistanceRow"
                            width: parent.width
                            iconCodePoint: 0xF1DB
                            text: logic.distanceText
                        }
                        ThemedText {
                            x: 28
                            width: parent.width - x
                            bottomPadding: 8
                            text: Tr.t("exactLocationDiscloseTip")
                            textStyle: Theme.bodySmall
                            wrapMode: Text.Wrap
                        }
                    }
                    // The map search takes its own taps, so that opening it leaves the card open.
                    MouseArea {
                        width: parent.width
                        height: mapPreview.implicitHeight
                        visible: logic.mapsUrl !== ""
                        MapPreview {
                            id: mapPreview
                            objectName: "profileCardMap"
                            x: 28
                            mapsUrl: logic.mapsUrl
                            onOpenRequested: logic.openMaps()
                        }
                    }
                    InvitationApplyFooter {
                        objectName: "profileCardFooter"
                        width: parent.width
                        activity: card.activity
                    }
                }
            }
        }
    }
}
