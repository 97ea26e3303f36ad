import QtQuick
import Marovine

// The row of one message: the time header when it starts a new stretch of time, a notice in the
// middle for a system message, else the sender's avatar (received, first of a series) and the
// bubble on the sender's side, the reaction bar while selected and the reaction chips under the
// bubble. A tap selects a plain text; a long press selects anything that is not a notice.
Item {
    id: row
    objectName: "messageRow_" + messageId
    property ChatRoomLogic logic: null

    required property int index
    required property string messageId
    required property string senderId
    required property string senderName
    required property string type
    required property string content
    required property string richText
    required property string systemText
    required property string status
    required property bool isReceived
    required property bool isSystem
    required property bool isSeries
    required property bool showAvatar
    required property string timeHeader
    required property bool hasQuote
    required property string quoteId
    required property string quoteSenderName
    required property string quotePreview
    required property var quoteLook
    required property var reactions
    required property string myReaction
    required property string activityId
    required property string venueId
    required property var linkPreview
    required property bool hasLink
    required property string liveLink
    required property var imageItems
    required property string caption
    required property string shownCaption
    required property real aspectRatio
    required property int duration
    required property real latitude
    required property real longitude
    required property real amount
    required property string senderPhoto

    readonly property bool selected: logic !== null && logic.actions.selectedMessageId === messageId
    readonly property bool highlighted: logic !== null && logic.timeline.highlightedMessageId === messageId
    // While the member searches: the query this row marks, and whether it is the current match.
    readonly property string searchQuery: logic !== null && logic.search.isSearching ? logic.search.searchQuery : ""
    readonly property bool currentMatch: searchQuery !== "" && logic.search.currentMatchId === messageId
    readonly property bool searchHit: searchQuery !== "" && logic.search.searchMatchIds.indexOf(messageId) >= 0
    // The searched words of a matching row, marked (bold on the current match); "" otherwise.
    // The query is read here so that the marks follow each change of it.
    function marked(words) {
        if (!searchHit || searchQuery === "") return ""
        return logic.search.markedText(words,
                                       isReceived ? Theme.tertiaryContainer : Theme.surface,
                                       isReceived ? Theme.onTertiaryContainer : Theme.onSurface,
                                       currentMatch)
    }
    readonly property real sideInset: 16
    readonly property real avatarColumn: 42 + 17

    // The text just sent flies to this row from the composer: the row is unseen until it lands.
    readonly property bool flightTarget: logic !== null && logic.composer.sendFlight.messageId === messageId
    opacity: flightTarget ? 0 : 1
    // The bubble the flight lands on.
    function flightBubble() { return bubble.item }

    implicitHeight: column.implicitHeight + (isSeries ? 0 : 12)
    // The list's own animation of the row: 0 to 1 over 220 ms as a message arrives at the newest
    // end, 1 to 0 over 300 ms as one leaves. Arriving, the row opens downwards from its top edge
    // along ease-out quintic while its bubble fades in over the first 55 % of the opening, comes
    // from a little below and from its own side and grows from its bottom corner; leaving, it
    // closes along fast-out-slow-in, its bubble staying opaque until the last 65 % of the time,
    // drifting to its own side and shrinking towards that edge.
    property real motionT: 1
    property bool leaving: false
    readonly property bool moving: motionT < 1
    readonly property var motion: leaving ? ChatSendMotion.bubbleExit(motionT, isReceived)
                                          : ChatSendMotion.bubbleEntrance(moving ? ChatSendMotion.easeOutQuint(motionT) : 1,
                                                                          isReceived)
    readonly property real reveal: !moving ? 1 : leaving ? motion.height : ChatSendMotion.easeOutQuint(motionT)
    height: implicitHeight * reveal
    clip: moving

    NumberAnimation {
        id: entrance
        target: row
        property: "motionT"
        from: 0
        to: 1
        duration: 220
    }
    SequentialAnimation {
        id: exit
        PropertyAction { target: row; property: "ListView.delayRemove"; value: true }
        PropertyAction { target: row; property: "leaving"; value: true }
        NumberAnimation { target: row; property: "motionT"; from: 1; to: 0; duration: 300 }
        PropertyAction { target: row; property: "ListView.delayRemove"; value: false }
    }
    readonly property real motionOpacity: motion.opacity
    readonly property real motionScale: motion.scale
    readonly property real motionDx: motion.dx
    readonly property real motionDy: motion.dy
    // The first page comes in without motion; only what arrives after it does.
    ListView.onAdd: if (index === 0 && logic !== null && logic.timeline.loaded && !Theme.reduceMotion
                        && !flightTarget) {
                        // Closed from the first frame on, not only once the animation ticks.
                        motionT = 0
                        entrance.restart()
                    }
    ListView.onRemove: if (!Theme.reduceMotion) exit.start()
    ListView.onReused: {
        entrance.stop()
        exit.stop()
        leaving = false
        motionT = 1
        poppedEmojis = ({})
    }
    // The room keeps each row's height to aim jumps at rows the list has not built.
    MessageExtentProbe {
        messageId: row.messageId
        active: !row.leaving
        onMeasured: (id, height) => { if (row.logic) row.logic.timeline.reportMessageExtent(id, height) }
    }
    // The chips are built anew whenever the reactions change; only an emoji new to the row pops.
    property var poppedEmojis: ({})

    // A right click opens a message's actions, as a long press does.
    TapHandler {
        objectName: "rowRightClick"
        acceptedButtons: Qt.RightButton
        enabled: !row.isSystem && row.logic !== null
        onTapped: if (row.logic.actions.selectedMessageId !== row.messageId)
                      row.logic.actions.selectMessage(row.messageId)
    }

    // The tint of a selected row (or of the current search match); the jumped-to row's tint
    // breathes while it is marked.
    Rectangle {
        objectName: row.currentMatch ? "currentMatchTint" : ""
        anchors.fill: parent
        visible: (row.selected && !row.logic.actions.translationSelected || row.currentMatch) && !row.highlighted
        color: Theme.tertiaryContainer
        opacity: 0.22
    }
    Loader {
        anchors.fill: parent
        active: row.highlighted
        sourceComponent: BreathingFade {
            objectName: "flashTint"
            Rectangle {
                width: row.width
                height: row.height
                color: Theme.tertiaryContainer
                opacity: 0.38
            }
        }
    }

    Column {
        id: column
        width: parent.width
        spacing: 6

        ThemedText {
            objectName: "timeHeader"
            visible: row.timeHeader !== ""
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: row.timeHeader
            textStyle: Theme.bodySmall
            color: Theme.onSurfaceVariant
        }

        // A notice: pins, recalls.
        ThemedText {
            objectName: "systemText"
            visible: row.isSystem
            x: 32
            width: parent.width - 64
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.StyledText
            text: row.systemText
            textStyle: Theme.labelSmall
            color: Theme.onSurface
            opacity: 0.75
        }

        // Made only while the row is selected: most rows never are.
        Loader {
            active: row.selected && !row.isSystem
            visible: active
            anchors.right: row.isReceived ? undefined : parent.right
            anchors.rightMargin: row.sideInset
            x: row.isReceived ? row.sideInset + row.avatarColumn : 0
            sourceComponent: ReactionPop {
                originX: row.isReceived ? 0 : 1
                ReactionBar {
                    myReaction: row.myReaction
                    onPicked: emoji => row.logic.actions.toggleReaction(row.messageId, emoji)
                }
            }
        }

        Item {
            visible: !row.isSystem
            width: parent.width
            height: Math.max(avatar.height, bubbleColumn.implicitHeight)

            PersonNetworkPhoto {
                id: avatar
                objectName: "avatar"
                visible: row.isReceived && row.showAvatar
                x: row.sideInset
                side: 42
                photoUrl: row.senderPhoto
                TapHandler {
                    objectName: "avatarTap"
                    onTapped: row.logic.actions.openMemberProfile(row.senderId)
                }
            }

            Column {
                id: bubbleColumn
                spacing: 0
                x: row.isReceived ? row.sideInset + row.avatarColumn
                                  : parent.width - row.sideInset - width
                opacity: row.motionOpacity
                transform: [
                    Scale {
                        origin.x: row.motion.originX * bubbleColumn.width
                        origin.y: row.motion.originY * bubbleColumn.height
                        xScale: row.motionScale
                        yScale: row.motionScale
                    },
                    Translate {
                        x: row.motionDx * bubbleColumn.width
                        y: row.motionDy * bubbleColumn.height
                    }
                ]
                width: Math.max(bubble.width, sharedCard.width, livePreview.width, chips.width, failedLine.width,
                                translation.width)

                Loader {
                    id: bubble
                    anchors.right: row.isReceived ? undefined : parent.right
                    sourceComponent: row.type === "activity" ? shareCard
                                   : row.type === "image" ? imageBubble
                                   : row.type === "audio" ? voiceBubble
                                   : row.type === "location" ? locationBubble
                                   : row.type === "transfer" ? transferBubble
                                   : row.type === "video" ? videoBubble
                                   : row.hasWords || row.linkPreview.url !== undefined ? textBubble
                                   : null
                }
                Item {
                    width: 1; height: 6
                    visible: sharedCard.active && bubble.item !== null
                }
                // The live card of an activity or a venue that a text shares.
                Loader {
                    id: sharedCard
                    anchors.right: row.isReceived ? undefined : parent.right
                    active: row.type !== "activity" && (row.activityId !== "" || row.venueId !== "")
                    visible: active
                    sourceComponent: row.activityId !== "" ? shareCard : venueCard
                }
                // The foreign link of a text without a stored preview, resolved live.
                Loader {
                    id: livePreview
                    anchors.right: row.isReceived ? undefined : parent.right
                    active: row.liveLink !== "" && !row.isSystem
                    visible: active
                    sourceComponent: LinkPreviewLoader {
                        objectName: "livePreview_" + row.messageId
                        url: row.liveLink
                        received: row.isReceived
                        maxWidth: row.width * 0.72
                        onTapped: url => row.logic.actions.openChatLinkPreview(url)
                        onLongPressed: row.logic.actions.selectMessage(row.messageId)
                        onActivityTapped: (activityId, hostUid) => row.logic.actions.openSharedActivity(activityId, hostUid)
                        onVenueTapped: venueId => row.logic.actions.openSharedVenue(venueId)
                    }
                }
                Row {
                    id: chips
                    objectName: "reactionChips"
                    visible: row.reactions.length > 0
                    anchors.right: row.isReceived ? undefined : parent.right
                    anchors.rightMargin: 8
                    x: row.isReceived ? 8 : 0
                    spacing: 6
                    height: visible ? 26 : 0
                    TapHandler { onTapped: row.logic.actions.showReactionDetails(row.messageId) }
                    Repeater {
                        model: row.reactions
                        ReactionPop {
                            id: chip
                            required property var modelData
                            originX: row.isReceived ? 0 : 1
                            popOnShow: false
                            Component.onCompleted: {
                                if (row.poppedEmojis[modelData.emoji]) return
                                row.poppedEmojis[modelData.emoji] = true
                                play()
                            }
                            Rectangle {
                                readonly property var modelData: chip.modelData
                                y: -6
                                width: 32; height: 32; radius: 16
                                color: Theme.surfaceContainerHighest
                                border.width: 3
                                border.color: Theme.surface
                                Text {
                                    anchors.centerIn: parent
                                    text: modelData.emoji
                                    font.pixelSize: 16
                                    // Monochrome emoji fonts draw in the text colour.
                                    color: Theme.onSurface
                                    textFormat: Text.PlainText
                                }
                                Rectangle {
                                    visible: modelData.count > 1
                                    anchors.right: parent.right
                                    anchors.bottom: parent.bottom
                                    anchors.margins: -2
                                    width: 16; height: 16; radius: 8
                                    color: Theme.onTertiary
                                    border.width: 2
                                    border.color: Theme.surface
                                    Text {
                                        anchors.centerIn: parent
                                        text: modelData.count
                                        font.pixelSize: 8
                                        color: Theme.tertiary
                                    }
                                }
                            }
                        }
                    }
                }
                // Received texts and voice messages offer a translation into the member's language.
                Loader {
                    id: translation
                    active: row.isReceived && (row.type === "text" || row.type === "audio")
                            && row.logic !== null && row.logic.translation.available
                    visible: active
                    sourceComponent: Item {
                        readonly property bool shows: button.info.visible === true
                        width: shows ? button.implicitWidth : 0
                        height: shows ? button.implicitHeight + 6 : 0
                        TranslationButton {
                            id: button
                            y: 6
                            logic: row.logic
                            messageId: row.messageId
                            screenWidth: row.width
                        }
                        Rectangle {
                            // The selected translation.
                            visible: row.selected && row.logic.actions.translationSelected
                            x: 38; y: 6
                            width: button.implicitWidth - 38
                            height: button.implicitHeight
                            radius: 14
                            color: Theme.tertiaryContainer
                            opacity: 0.35
                        }
                    }
                }
                Loader {
                    id: failedLine
                    active: row.status === "failed" && row.type !== "image"
                    visible: active
                    anchors.right: parent.right
                    sourceComponent: Row {
                        objectName: "retry_" + row.messageId
                        spacing: 4
                        Icon { codePoint: 0xe000; size: 16; color: Theme.error; anchors.verticalCenter: parent.verticalCenter }
                        ThemedText {
                            text: Tr.t("retryTranslation")
                            textStyle: Theme.bodySmall
                            color: Theme.error
                        }
                        TapHandler { onTapped: row.logic.composer.retry(row.messageId) }
                    }
                }
            }
        }
    }

    Component {
        id: textBubble
        MessageBubble {
            objectName: "bubble_" + row.messageId
            received: row.isReceived
            tail: !row.isSeries
            maxWidth: row.width * 0.75
            opacity: row.status === "sending" ? 0.7 : 1
            richText: row.searchHit ? "" : row.richText
            markedText: row.marked(row.content)
            quoteSenderName: row.hasQuote ? row.quoteSenderName : ""
            quotePreview: row.hasQuote ? row.quotePreview : ""
            quoteLook: row.hasQuote ? row.quoteLook : ({})
            linkPreview: row.linkPreview
            onLinkActivated: link => row.logic.actions.showLinkActions(link)
            onPreviewTapped: url => row.logic.actions.openChatLinkPreview(url)
            onTapped: if (!row.hasLink) row.logic.actions.selectMessage(row.messageId)
            onLongPressed: row.logic.actions.selectMessage(row.messageId)
            onQuoteTapped: row.logic.timeline.jumpToMessage(row.quoteId, true, true)
        }
    }
    Component {
        id: imageBubble
        ImageBubble {
            objectName: "imageBubble_" + row.messageId
            logic: row.logic
            messageId: row.messageId
            items: row.imageItems
            caption: row.shownCaption
            markedCaption: row.marked(row.caption)
            aspectRatio: row.aspectRatio
            status: row.status
            received: row.isReceived
            tail: !row.isSeries
            onLongPressed: row.logic.actions.selectMessage(row.messageId)
        }
    }
    Component {
        id: voiceBubble
        VoiceBubble {
            objectName: "voiceBubble_" + row.messageId
            readonly property ChatRoomVoice voice: row.logic ? row.logic.voice : null
            readonly property bool current: voice !== null && voice.playingMessageId === row.messageId
            received: row.isReceived
            tail: false
            duration: row.duration
            status: row.status
            screenWidth: row.width
            downloading: current && voice.playingState === ChatRoomVoice.Downloading
            playing: current && voice.playingState === ChatRoomVoice.Playing
            progress: playing ? voice.playingProgress : 0
            onPlayRequested: voice.playVoiceMessage(row.messageId)
            onStopRequested: voice.stopVoiceMessage()
            onSeekRequested: fraction => voice.seekVoiceMessage(fraction)
            onLongPressed: row.logic.actions.selectMessage(row.messageId)
        }
    }
    Component {
        id: locationBubble
        LocationBubble {
            objectName: "locationBubble_" + row.messageId
            name: row.content
            latitude: row.latitude
            longitude: row.longitude
            received: row.isReceived
            tail: !row.isSeries
            maxWidth: Math.min(260, row.width * 0.72)
            mapUrl: row.logic ? row.logic.actions.locationMapUrl(row.latitude, row.longitude) : ""
            readonly property ListView list: row.ListView.view
            inSight: list !== null && row.visible && row.y + row.height > list.contentY
                     && row.y < list.contentY + list.height
            onOpenRequested: row.logic.actions.openLocationInMaps(row.latitude, row.longitude)
            onLongPressed: row.logic.actions.selectMessage(row.messageId)
        }
    }
    Component {
        id: transferBubble
        TransferBubble {
            objectName: "transferBubble_" + row.messageId
            received: row.isReceived
            tail: !row.isSeries
            amount: row.amount
            onOpenRequested: row.logic.actions.openTransaction(row.content)
            onLongPressed: row.logic.actions.selectMessage(row.messageId)
        }
    }
    Component {
        id: videoBubble
        VideoBubble {
            objectName: "videoBubble_" + row.messageId
            url: row.content
            caption: row.shownCaption
            aspectRatio: row.aspectRatio
            received: row.isReceived
            tail: !row.isSeries
            onOpenRequested: row.logic.actions.openLink(row.content)
            onLongPressed: row.logic.actions.selectMessage(row.messageId)
        }
    }
    Component {
        id: shareCard
        ActivityShareCard {
            objectName: "shareCard_" + row.messageId
            activityId: row.activityId
            received: row.isReceived
            tail: !row.isSeries
            maxWidth: row.width * 0.72
            onTapped: (activityId, hostUid) => row.logic.actions.openSharedActivity(activityId, hostUid)
            onLongPressed: row.logic.actions.selectMessage(row.messageId)
        }
    }
    Component {
        id: venueCard
        VenueShareCard {
            objectName: "venueShareCard_" + row.messageId
            venueId: row.venueId
            maxWidth: row.width * 0.72
            onTapped: venueId => row.logic.actions.openSharedVenue(venueId)
            onLongPressed: row.logic.actions.selectMessage(row.messageId)
        }
    }
    // A text whose words were only an own share link shows its card alone, without a bubble.
    readonly property bool hasWords: richText !== "" || hasQuote
}
