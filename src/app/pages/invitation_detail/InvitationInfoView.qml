import QtQuick
import QtQuick.Controls.Basic
import Marovine

// One activity: its picture, name and details, what the viewer can do, and who takes part (with
// the open requests for the host). Everything is bound to the page's controller.
Item {
    id: view
    objectName: "invitationInfoView"
    property InvitationInfoLogic logic: null
    readonly property bool closed: logic ? logic.joinWindowClosed : false
    readonly property color iconColor: closed ? Theme.withOpacity(Theme.onSurface, 0.2)
                                              : Theme.onTertiaryContainer
    property int tab: 0
    signal backRequested

    Flickable {
        id: flick
        objectName: "invitationInfoScroll"
        anchors.fill: parent
        contentHeight: column.height + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: flick.width

            // Hero: the cover, or the main icon, fading into the page at the bottom.
            Item {
                id: hero
                objectName: "invitationInfoHero"
                width: parent.width
                height: width / 0.75
                CheckedImage {
                    anchors.fill: parent
                    visible: view.logic && view.logic.coverUrl !== ""
                    url: view.logic ? view.logic.coverUrl : ""
                    fillMode: Image.PreserveAspectCrop
                    sourceSize.width: width * 1.28
                    asynchronous: true
                }
                // The main icon drawn large; on the page's surface it takes the tertiary colour,
                // which reads in both modes (its container's "on" colour does not).
                Icon {
                    objectName: "invitationInfoHeroIcon"
                    anchors.centerIn: parent
                    visible: !view.logic || view.logic.coverUrl === ""
                    codePoint: DescribeIconCatalogue.glyph(view.logic ? view.logic.mainIcon : "")
                    size: parent.width * 0.4
                    color: view.closed ? Theme.withOpacity(Theme.onSurface, 0.2) : Theme.tertiary
                }
                Rectangle {
                    anchors.fill: parent
                    gradient: Gradient {
                        GradientStop { position: 0.7; color: Theme.withOpacity(Theme.surface, 0) }
                        GradientStop { position: 1.0; color: Theme.surface }
                    }
                }
            }

            // Title row.
            Item {
                width: parent.width
                height: Math.max(56, nameText.implicitHeight) + 16
                ColorfulContainer {
                    id: badge
                    objectName: "invitationInfoBadge"
                    x: 16
                    width: 56
                    height: 56
                    anchors.verticalCenter: parent.verticalCenter
                    plain: view.closed
                    DescribeIcon {
                        width: 56
                        height: 56
                        size: 56
                        borderless: true
                        tag: view.logic ? view.logic.mainIcon : ""
                        color: view.iconColor
                    }
                }
                ThemedText {
                    id: nameText
                    objectName: "invitationInfoName"
                    anchors.left: badge.right
                    anchors.leftMargin: 12
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    textStyle: Theme.titleLarge
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                    text: view.logic ? view.logic.name : ""
                }
            }

            // Details.
            DetailInfoRow {
                codePoint: 59615
                ThemedText { objectName: "invitationInfoDate"; text: view.logic ? view.logic.startDateText : "" }
            }
            DetailInfoRow {
                codePoint: 59477
                ThemedText { text: view.logic ? view.logic.startTimeText : "" }
            }
            DetailInfoRow {
                codePoint: 58402
                ThemedText { text: view.logic ? view.logic.durationText : "" }
            }
            DetailInfoRow {
                visible: view.logic && view.logic.nextUpcomingText !== ""
                ThemedText {
                    textStyle: Theme.labelSmall
                    color: Theme.withOpacity(Theme.onSurfaceVariant, 0.9)
                    text: view.logic ? view.logic.nextUpcomingText : ""
                }
            }
            StayDetailsRows {
                objectName: "invitationInfoStayRows"
                visible: view.logic !== null && view.logic.isStay
                width: parent.width
                details: view.logic ? view.logic.stayDetails : ({})
                maxParticipants: view.logic ? view.logic.maxParticipants : undefined
            }
            DetailInfoRow {
                codePoint: 61894
                ThemedText {
                    objectName: "invitationInfoDescription"
                    width: parent.width
                    wrapMode: Text.Wrap
                    textFormat: Text.StyledText
                    linkColor: Theme.onSurface
                    text: view.logic ? view.logic.descriptionText : ""
                    onLinkActivated: (link) => view.logic.openLink(link)
                }
            }
            DetailInfoRow {
                codePoint: 59623
                DescribeIcons {
                    objectName: "invitationInfoIcons"
                    width: parent.width
                    spacing: 11
                    mainTag: view.logic ? view.logic.mainIcon : ""
                    secondaryTags: view.logic ? view.logic.secondaryIcons : []
                    leading: view.logic && view.logic.venueIds.length > 0 ? venueLogos : null
                }
                // The activity's venues lead its icons.
                Component {
                    id: venueLogos
                    Row {
                        spacing: 12
                        Repeater {
                            model: view.logic ? view.logic.venueIds : []
                            delegate: VenueLogo {
                                required property string modelData
                                required property int index
                                objectName: "invitationInfoVenue_" + index
                                size: 40
                                venueId: modelData
                                glyphColor: Theme.onSurface
                            }
                        }
                    }
                }
            }
            DetailInfoRow {
                codePoint: 61651
                ThemedText { text: view.logic ? view.logic.maxParticipantsText : "" }
            }
            DetailInfoRow {
                codePoint: 61915
                alignTop: true
                Column {
                    width: parent.width
                    spacing: 4
                    ThemedText { text: Tr.t("meetLocation") }
                    ThemedText {
                        objectName: "invitationInfoAddress"
                        width: parent.width
                        wrapMode: Text.Wrap
                        textStyle: Theme.bodySmall
                        text: view.logic ? view.logic.address : ""
                    }
                    MapPreview {
                        mapsUrl: view.logic ? view.logic.mapsUrl : ""
                        onOpenRequested: view.logic.openMaps()
                    }
                }
            }

            DetailFooter {
                width: parent.width
                logic: view.logic
            }
            ActivityMediaGrid {
                width: parent.width
                urls: view.logic ? view.logic.mediaUrls : []
                onOpened: (index) => view.logic.openMedia(index)
            }

            // Tabs: the participants, and the open requests (the host's; a signed-out visitor's
            // are always empty and say what the tab would hold).
            Row {
                objectName: "invitationInfoTabs"
                x: 8
                height: 48
                visible: view.logic && (view.logic.isGuest || view.logic.tabsReady)
                Repeater {
                    model: view.logic && (view.logic.showsRequests || view.logic.isGuest) ? 2 : 1
                    delegate: Item {
                        id: tabItem
                        required property int index
                        objectName: index === 0 ? "participantsTab" : "requestsTab"
                        width: tabLabel.implicitWidth + 24
                        height: 48
                        ThemedText {
                            id: tabLabel
                            objectName: tabItem.objectName + "Label"
                            anchors.centerIn: parent
                            textStyle: Theme.titleSmall
                            color: view.tab === tabItem.index ? Theme.tabSelectedLabel : Theme.tabUnselectedLabel
                            text: !view.logic ? ""
                                  : tabItem.index === 0
                                    ? Tr.args("participantsTemplate", [view.logic.participantsCount])
                                    : Tr.args("requestsTemplate", [view.logic.isGuest ? "0" : view.logic.requestsCount])
                        }
                        Rectangle {
                            visible: view.tab === tabItem.index
                            anchors.bottom: parent.bottom
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: tabLabel.implicitWidth
                            height: 3
                            radius: 1.5
                            color: Theme.primary
                        }
                        TapHandler { onTapped: view.tab = tabItem.index }
                    }
                }
            }
            // The two tab views cross-fade, stacked at the top; the box takes the shown one's height.
            Item {
                id: tabViews
                objectName: "invitationInfoTabViews"
                width: parent.width
                visible: view.logic !== null && (view.logic.isGuest || view.logic.tabsReady)
                height: view.logic && view.logic.isGuest ? 260
                        : Math.max(view.tab === 0 ? participantsList.height : requestsList.height, 1)

                TabFade {
                    id: participantsList
                    objectName: "participantsList"
                    width: parent.width
                    shown: view.tab === 0 && view.logic !== null && !view.logic.isGuest
                    // A new count of participants or web guests cross-fades the list too.
                    fadeKey: view.logic ? view.logic.participantsKey : ""
                    Repeater {
                        model: view.logic ? view.logic.participants : null
                        delegate: DetailListRow {
                            width: column.width
                            onRemoveRequested: kind === "guest" ? view.logic.removeWebGuest(refId, title)
                                                                : view.logic.removeParticipant(refId, title)
                            onVenueRequested: view.logic.openVenue(refId)
                        }
                    }
                }
                TabFade {
                    id: requestsList
                    objectName: "requestsList"
                    width: parent.width
                    shown: view.tab === 1 && view.logic !== null && view.logic.showsRequests
                    Repeater {
                        model: view.logic && view.logic.showsRequests ? view.logic.requests : null
                        delegate: DetailListRow {
                            width: column.width
                            onAcceptRequested: view.logic.acceptRequest(refId)
                        }
                    }
                }
                // A signed-out visitor reads no list: the guest's own answer and what each tab
                // holds.
                TabFade {
                    objectName: "guestParticipantsTab"
                    x: 16
                    width: parent.width - 32
                    spacing: 8
                    shown: view.tab === 0 && view.logic !== null && view.logic.isGuest
                    LocalGuestCard {
                        width: parent.width
                        visible: view.logic && view.logic.localGuestName.trim() !== ""
                        name: view.logic ? view.logic.localGuestName : ""
                        photoUrl: view.logic ? view.logic.localGuestPhotoUrl : ""
                        framed: false
                    }
                    ThemedText {
                        width: parent.width
                        wrapMode: Text.Wrap
                        color: Theme.onSurfaceVariant
                        text: Tr.t("guestShareTabParticipantsHelp")
                    }
                }
                TabFade {
                    objectName: "guestRequestsTab"
                    x: 16
                    width: parent.width - 32
                    shown: view.tab === 1 && view.logic !== null && view.logic.isGuest
                    ThemedText {
                        objectName: "guestRequestsHelp"
                        width: parent.width
                        wrapMode: Text.Wrap
                        color: Theme.onSurfaceVariant
                        text: Tr.t("guestShareTabRequestsHelp")
                    }
                }
            }
        }
    }

    // Back, floating over the hero.
    Rectangle {
        objectName: "invitationInfoBack"
        x: 8
        y: 8
        width: 40
        height: 40
        radius: 20
        color: Theme.withOpacity(Theme.surface, 0.92)
        border.color: Theme.outlineVariant
        Icon {
            anchors.centerIn: parent
            codePoint: 58090
            color: Theme.onSurface
        }
        TapHandler { onTapped: view.backRequested() }
    }
}
