import QtQuick
import Marovine

// One host's page of the feed: the host's photo behind, mutual friends, the host row, and a
// horizontal pager of the host's invitations, each with its start, tags, distance (from the
// device, even under a virtual location), length, places and the action. The action asks to join (or
// opens the invitation once joined); a tap anywhere else opens the host's profile.
Item {
    id: card
    required property int index
    required property string hostUid
    required property string hostName
    required property string hostPhoto
    required property var backgroundPhotos
    required property bool hostVerified
    // The host's gender by value name, empty until the host's record is read.
    required property string hostGender
    required property int hostAge
    required property string hostConstellation
    required property string hostMbti
    required property var mutualPhotos
    required property int mutualCount
    required property var invitations
    // The host's live record: "loading", "ready", "missing" (deleted) or "error" (hostError).
    required property string hostState
    required property var hostError
    property ExploreLogic logic: null
    // What lies over the card's bottom (the dock).
    property real bottomInset: 0
    objectName: "exploreCard_" + hostUid
    clip: true
    // The background photo on show.
    property int photoIndex: 0
    // The invitation panel on screen: the pager's scroll position to the nearest page.
    readonly property int pageIndex: panels.width > 0
                                     ? Math.round((panels.contentX - panels.originX) / panels.width)
                                     : 0
    readonly property int crossFadeMs: 2000
    property int backgroundSerial: 0
    function dropBackgroundLayer(serial) {
        for (let i = 0; i < backgroundLayers.count; ++i) {
            if (backgroundLayers.get(i).serial === serial) {
                backgroundLayers.remove(i)
                return
            }
        }
    }
    // The slow breathing of the background, shared by its layers.
    property real breath: 1.0
    SequentialAnimation on breath {
        running: Decorations.mayRun && card.visible
        loops: Animation.Infinite
        NumberAnimation { from: 1.0; to: 1.05; duration: 6000; easing.type: Easing.InOutQuad }
        NumberAnimation { from: 1.05; to: 0.95; duration: 6000; easing.type: Easing.InOutQuad }
        NumberAnimation { from: 0.95; to: 1.05; duration: 6000; easing.type: Easing.InOutQuad }
        NumberAnimation { from: 1.05; to: 1.0; duration: 6000; easing.type: Easing.InOutQuad }
    }

    // Dragging the page aside uncovers the action that hides this host's invitations for good.
    readonly property real hideActionWidth: Math.round(width * 0.3)
    // The feed's pages share one open action: {openUid}; opening this one closes the others.
    property QtObject slideGroup: null
    function openHideAction() {
        slide.x = card.hideActionWidth
        if (card.slideGroup) card.slideGroup.openUid = card.hostUid
    }
    function closeHideAction() {
        slide.x = 0
        if (card.slideGroup && card.slideGroup.openUid === card.hostUid) card.slideGroup.openUid = ""
    }
    Connections {
        target: card.slideGroup
        function onOpenUidChanged() {
            if (card.slideGroup.openUid !== card.hostUid && !slideDrag.active) slide.x = 0
        }
    }
    Rectangle {
        objectName: "exploreHideHost"
        width: card.hideActionWidth
        height: parent.height
        color: Theme.errorContainer
        Icon {
            anchors.centerIn: parent
            codePoint: 0xE5CD  // close
            color: Theme.onErrorContainer
            size: 32
        }
        TapHandler {
            // Only while uncovered: a tap on what lies above the page is not for it.
            enabled: slide.x > 0
            onTapped: {
                card.closeHideAction()
                if (card.logic) card.logic.hideHost(card.hostUid)
            }
        }
        Accessible.role: Accessible.Button
        Accessible.name: "hide"
    }

    Item {
        id: slide
        objectName: "exploreCardSlide"
        clip: true
        width: card.width
        height: card.height
        Behavior on x {
            enabled: !slideDrag.active
            NumberAnimation { duration: 180; easing.type: Easing.OutCubic }
        }
        DragHandler {
            id: slideDrag
            yAxis.enabled: false
            xAxis.minimum: 0
            xAxis.maximum: card.hideActionWidth
            onActiveChanged: {
                if (active) return
                if (slide.x > card.hideActionWidth / 2) card.openHideAction()
                else card.closeHideAction()
            }
        }

        Rectangle {
            anchors.fill: parent
            color: Theme.surfaceContainerHigh
        }
        // Anywhere but the action opens the host's profile at the invitation on screen.
        function openHost() {
            if (card.logic && card.invitations.length > 0) {
                card.logic.openHost(card.hostUid,
                                    card.invitations[Math.min(card.pageIndex,
                                                              card.invitations.length - 1)].id)
            }
        }
        TapHandler {
            onTapped: {
                // A tap on a page whose action is open only closes it.
                if (slide.x !== 0) card.closeHideAction()
                else slide.openHost()
            }
        }
        // The host's other photos take turns behind the card, which breathes slowly; it reaches
        // past the edges so that the breathing never shows one.
        Timer {
            objectName: "exploreCardPhotoTimer"
            interval: 3000
            repeat: true
            running: Decorations.mayRun && card.visible
            onTriggered: card.photoIndex = card.backgroundPhotos.length > 0
                         ? (card.photoIndex + 1) % card.backgroundPhotos.length : 0
        }
        // The background as a whole belongs to the invitation on screen: a swipe to another
        // one fades a fresh layer in over the old one, which fades out and then goes.
        ListModel {
            id: backgroundLayers
            Component.onCompleted: append({page: card.pageIndex, fades: false, serial: 0})
        }
        Connections {
            target: card
            function onPageIndexChanged() {
                backgroundLayers.append({page: card.pageIndex, fades: true,
                                         serial: ++card.backgroundSerial})
            }
        }
        Repeater {
            model: backgroundLayers
            delegate: Item {
                id: layer
                required property int page
                required property bool fades
                required property int serial
                required property int index
                objectName: "exploreCardBackground_" + page
                anchors.fill: parent
                readonly property bool outgoing: index < backgroundLayers.count - 1
                opacity: fades ? 0 : 1
                NumberAnimation on opacity {
                    id: fadeIn
                    running: layer.fades
                    to: 1
                    duration: card.crossFadeMs
                }
                onOutgoingChanged: if (outgoing) {
                    fadeIn.stop()
                    fadeOut.start()
                }
                NumberAnimation {
                    id: fadeOut
                    target: layer
                    property: "opacity"
                    to: 0
                    duration: card.crossFadeMs
                    onFinished: card.dropBackgroundLayer(layer.serial)
                }
                CheckedImage {
                    objectName: "exploreCardBackground"
                    anchors.fill: parent
                    anchors.leftMargin: -12
                    anchors.rightMargin: -12
                    anchors.topMargin: -20
                    anchors.bottomMargin: -20
                    url: card.backgroundPhotos.length > 0
                            ? card.backgroundPhotos[Math.min(card.photoIndex, card.backgroundPhotos.length - 1)]
                            : card.hostPhoto
                    sourceSize.width: Math.round(card.width + 24)
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    visible: status === Image.Ready
                    scale: card.breath
                }
            }
        }
        // Keeps the white texts readable over any photo, in both modes.
        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0.0; color: "#00000000" }
                GradientStop { position: 0.45; color: "#33000000" }
                GradientStop { position: 1.0; color: "#CC000000" }
            }
        }

        Column {
            id: hostBlock
            x: 16
            width: parent.width - 32
            anchors.bottom: panels.top
            anchors.bottomMargin: 12
            spacing: 10

            Rectangle {
                objectName: "exploreMutualFriends"
                visible: card.mutualCount > 0
                height: 32
                width: mutualRow.implicitWidth + 16
                radius: 16
                color: "#66000000"
                Row {
                    id: mutualRow
                    x: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    Repeater {
                        model: card.mutualPhotos
                        Rectangle {
                            required property string modelData
                            width: 24
                            height: 24
                            radius: 12
                            color: Theme.secondaryContainer
                            clip: true
                            CheckedImage {
                                anchors.fill: parent
                                url: parent.modelData
                                sourceSize: Qt.size(48, 48)
                                fillMode: Image.PreserveAspectCrop
                            }
                        }
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        color: "#FFFFFFFF"
                        font.pixelSize: 12
                        textFormat: Text.PlainText
                        text: card.mutualCount + " " + Tr.t("mutualFriends")
                    }
                }
            }

            Row {
                spacing: 12
                Rectangle {
                    width: 64
                    height: 64
                    radius: 20
                    color: Theme.primaryContainer
                    clip: true
                    CheckedImage {
                        id: avatar
                        anchors.fill: parent
                        url: card.hostPhoto
                        sourceSize: Qt.size(128, 128)
                        fillMode: Image.PreserveAspectCrop
                    }
                    Icon {
                        anchors.centerIn: parent
                        visible: avatar.status !== Image.Ready
                        codePoint: 0xE7FD  // person
                        color: Theme.onPrimaryContainer
                        size: 32
                    }
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    Row {
                        spacing: 6
                        RaisedText {
                            objectName: "exploreHostName"
                            width: Math.min(implicitWidth, hostBlock.width - 120)
                            elide: Text.ElideRight
                            color: "#FFFFFFFF"
                            textStyle: Theme.headlineSmall
                            font.weight: Font.Light
                            text: card.hostName
                            raisedColor: "#66000000"
                        }
                        Icon {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: card.hostVerified
                            codePoint: 0xEF76  // verified
                            color: "#FF64B5F6"
                            size: 20
                        }
                    }
                    Row {
                        objectName: "exploreHostChips"
                        visible: card.hostGender !== ""
                        spacing: 8
                        GenderChip {
                            objectName: "exploreHostGender"
                            gender: card.hostGender
                            age: card.hostAge
                        }
                        ZodiacChip {
                            objectName: "exploreHostZodiac"
                            sign: card.hostConstellation
                        }
                        MBTIChip {
                            objectName: "exploreHostMbti"
                            mbti: card.hostMbti
                        }
                    }
                }
            }
        }

        ListView {
            id: panels
            objectName: "exploreCardPanels"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: marks.top
            anchors.bottomMargin: 6
            height: 220
            orientation: ListView.Horizontal
            snapMode: ListView.SnapOneItem
            highlightRangeMode: ListView.StrictlyEnforceRange
            model: card.invitations
            clip: true
            delegate: Item {
                id: panel
                required property var modelData
                width: panels.width
                height: panels.height
                Rectangle {
                    objectName: "explorePanel_" + panel.modelData.id
                    anchors.fill: parent
                    anchors.margins: 12
                    radius: 24
                    color: Theme.withOpacity(Theme.surface, 0.88)
                    clip: true
                    TapHandler { onTapped: slide.openHost() }

                    Rectangle {
                        id: when
                        width: 88
                        height: parent.height
                        radius: 24
                        color: Theme.primaryContainer
                        Column {
                            anchors.centerIn: parent
                            spacing: 2
                            Repeater {
                                model: [panel.modelData.weekday, panel.modelData.date, "-",
                                        panel.modelData.time]
                                ThemedText {
                                    required property string modelData
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    textStyle: Theme.labelLarge
                                    color: Theme.onPrimaryContainer
                                    text: modelData
                                }
                            }
                        }
                    }
                    Column {
                        anchors.left: when.right
                        anchors.leftMargin: 12
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.top: parent.top
                        anchors.topMargin: 14
                        spacing: 6
                        ThemedText {
                            width: parent.width
                            textStyle: Theme.titleMedium
                            elide: Text.ElideRight
                            text: panel.modelData.name
                        }
                        DescribeIcons {
                            width: parent.width
                            mainTag: panel.modelData.icons.length > 0 ? panel.modelData.icons[0]
                                                                       : "Outdoor"
                            secondaryTags: panel.modelData.icons.slice(1)
                            size: 24
                            collapse: true
                            // The invitation's venues lead its icons.
                            leading: panel.modelData.venueIds.length > 0 ? venueLogos : null
                        }
                        Component {
                            id: venueLogos
                            Row {
                                spacing: 8
                                Repeater {
                                    model: panel.modelData.venueIds
                                    delegate: VenueLogo {
                                        required property string modelData
                                        objectName: "exploreVenue_" + modelData
                                        size: 24
                                        venueId: modelData
                                        glyphColor: Theme.onSurface
                                    }
                                }
                            }
                        }
                        Repeater {
                            model: [
                                [0xF1DB, panel.modelData.distance === ""
                                         ? Tr.t("distanceUnknown")
                                         : Tr.args("milesAwayTemplate", [panel.modelData.distance])],
                                [0xE422, panel.modelData.duration],
                                [0xF0D3, panel.modelData.places]
                            ]
                            Row {
                                required property var modelData
                                spacing: 6
                                Icon {
                                    codePoint: modelData[0]
                                    size: 18
                                    color: Theme.onSurfaceVariant
                                }
                                ThemedText {
                                    objectName: modelData[0] === 0xF1DB ? "exploreDistance" : ""
                                    textStyle: Theme.bodySmall
                                    color: Theme.onSurfaceVariant
                                    text: modelData[1]
                                }
                            }
                        }
                    }
                    Rectangle {
                        id: action
                        objectName: "exploreJoin_" + panel.modelData.id
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        width: joined ? 64 : 56
                        height: joined ? 56 : 48
                        radius: 16
                        readonly property bool joined: panel.modelData.action === "joined"
                        color: joined ? "#FF69F0AE" : Theme.tertiaryContainer
                        Column {
                            anchors.centerIn: parent
                            Icon {
                                anchors.horizontalCenter: parent.horizontalCenter
                                // check_circle, check (asked), send (mirrored right to left)
                                codePoint: action.joined ? 0xF565
                                           : panel.modelData.action === "requested" ? 0xE5CA
                                                                                    : 0xE163
                                color: action.joined ? "#FF000000" : Theme.onTertiaryContainer
                                transform: Scale {
                                    origin.x: 12
                                    xScale: !action.joined
                                            && panel.modelData.action !== "requested"
                                            && Qt.application.layoutDirection === Qt.RightToLeft
                                            ? -1 : 1
                                }
                            }
                            Text {
                                objectName: "exploreJoined_" + panel.modelData.id
                                anchors.horizontalCenter: parent.horizontalCenter
                                visible: action.joined
                                textFormat: Text.PlainText
                                font.pixelSize: 11
                                color: "#FF000000"
                                text: "已加入"
                            }
                        }
                        TapHandler {
                            // Its own: the panel under it opens the host's profile.
                            gesturePolicy: TapHandler.WithinBounds
                            onTapped: card.logic.act(panel.modelData.id)
                        }
                        Accessible.role: Accessible.Button
                        Accessible.name: "join"
                    }
                }
            }
        }

        Row {
            id: marks
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 12 + card.bottomInset
            height: 5
            spacing: 4
            visible: panels.count > 1
            Repeater {
                model: panels.count
                Rectangle {
                    required property int index
                    width: index === panels.currentIndex ? 20 : 5
                    height: 5
                    radius: 2.5
                    color: "#FFFFFFFF"
                }
            }
        }
    }
    // Until the host's record is in, and when it cannot be read or is gone, the page says so
    // in place of the host's card.
    Rectangle {
        objectName: "exploreCardHostState"
        anchors.fill: parent
        visible: card.hostState !== "ready"
        color: Theme.surfaceContainerHigh
        z: 5
        // Nothing under it is for the member while it shows.
        MouseArea { anchors.fill: parent }
        ProgressRing {
            objectName: "exploreCardHostLoading"
            anchors.centerIn: parent
            visible: card.hostState === "loading"
            width: 40
            height: 40
        }
        ThemedText {
            objectName: "exploreCardHostMissing"
            anchors.centerIn: parent
            width: parent.width - 48
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            visible: card.hostState === "missing"
            color: Theme.onSurfaceVariant
            text: Tr.t("userNotExists")
        }
        Loader {
            objectName: "exploreCardHostError"
            anchors.centerIn: parent
            width: parent.width - 32
            active: card.hostState === "error"
            sourceComponent: ErrorReportCard { error: card.hostError }
        }
    }
}
