import QtQuick
import QtQuick.Controls.Basic
import Marovine

// One row of the participants or requests tab or of the invite sheet: a venue, a member, a web
// guest, an open request or a friend. Who sees which trailing control is the controller's
// decision ("trailing"); a row whose document could not be read shows the error card instead.
Item {
    id: row
    required property string key
    required property string kind
    required property string refId
    required property string title
    required property string styledTitle
    required property string subtitle
    required property string photoUrl
    required property string trailing
    required property bool large
    required property bool stranger
    required property var tags
    required property int mark
    required property string error
    signal removeRequested
    signal acceptRequested
    signal inviteRequested
    // A venue's row opens the venue's page.
    signal venueRequested

    readonly property bool failed: error !== ""
    readonly property bool friendRow: kind === "friend"
    readonly property real pictureSide: friendRow ? 56 : 42

    objectName: "detailRow_" + key
    implicitHeight: failed ? errorCard.implicitHeight
                           : Math.max(pictureSide + 16, texts.implicitHeight + 16)

    TapHandler {
        enabled: row.kind === "venue"
        onTapped: row.venueRequested()
    }

    // Made only for a failure: a card records and reports the failure it is given when it starts.
    Loader {
        id: errorCard
        width: row.width
        active: row.failed
        sourceComponent: ErrorReportCard { error: row.error }
    }

    Item {
        id: content
        objectName: "detailRowContent_" + row.key
        anchors.fill: parent
        visible: !row.failed
        // A venue's row breathes for as long as it is shown: its opacity eases down to 0.76 and
        // back, a second each way.
        SequentialAnimation on opacity {
            running: row.kind === "venue" && Decorations.mayRun && row.visible
            loops: Animation.Infinite
            onRunningChanged: if (!running) content.opacity = 1
            NumberAnimation { to: 0.76; duration: 1000; easing.type: Easing.InOutQuad }
            NumberAnimation { to: 1; duration: 1000; easing.type: Easing.InOutQuad }
        }

        Item {
            id: picture
            x: 16
            width: row.friendRow ? row.pictureSide : 46
            height: row.pictureSide
            anchors.verticalCenter: parent.verticalCenter
            RoundPhoto {
                visible: row.kind !== "venue" && row.kind !== "request"
                side: row.pictureSide
                url: row.kind !== "venue" && row.kind !== "request" ? row.photoUrl : ""
            }
            // A requester's photo is warmed through the person photo cache.
            PersonNetworkPhoto {
                objectName: "detailRowRequester_" + row.key
                visible: row.kind === "request"
                photoUrl: row.kind === "request" ? row.photoUrl : ""
            }
            VenueLogo {
                objectName: "detailRowVenueLogo_" + row.key
                visible: row.kind === "venue"
                size: 42
                venueId: row.kind === "venue" ? row.refId : ""
                glyphColor: Theme.onSurface
            }
            // A member who is no friend of the viewer's, as Explore's strangers filter marks them.
            Rectangle {
                objectName: "detailRowStranger_" + row.key
                visible: row.stranger
                x: 42 - width + 2
                y: 42 - height + 2
                width: 20
                height: 20
                radius: 10
                color: Theme.primary
                Icon {
                    anchors.centerIn: parent
                    codePoint: 0xF8E0
                    size: 16
                    color: Theme.onPrimary
                }
            }
        }
        Column {
            id: texts
            anchors.left: picture.right
            anchors.leftMargin: 12
            anchors.right: trailingSlot.left
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            ThemedText {
                objectName: "detailRowTitle_" + row.key
                width: parent.width
                textStyle: row.kind === "request" ? Theme.labelSmall
                           : row.friendRow ? Theme.bodyLarge
                           : row.kind === "venue" && !row.large ? Theme.labelSmall : Theme.titleSmall
                elide: row.kind === "request" ? Text.ElideNone : Text.ElideRight
                wrapMode: row.kind === "request" ? Text.Wrap : Text.NoWrap
                // Only a request's title is styled, and it is made of escaped runs.
                textFormat: row.kind === "request" ? Text.StyledText : Text.PlainText
                text: row.kind === "request" ? row.styledTitle : row.title
            }
            ThemedText {
                objectName: "detailRowSubtitle_" + row.key
                visible: row.subtitle !== ""
                width: parent.width
                textStyle: row.kind === "venue" ? Theme.labelSmall : Theme.bodySmall
                color: row.kind === "request" ? Theme.onSurface : Theme.onSurfaceVariant
                font.italic: row.kind === "request"
                font.weight: row.kind === "request" ? Font.Bold : effectiveStyle.weight
                wrapMode: Text.Wrap
                maximumLineCount: row.kind === "request" ? 100 : 2
                elide: Text.ElideRight
                text: row.subtitle
            }
            // A friend's groups among the member's.
            Flow {
                visible: row.friendRow
                width: parent.width
                spacing: 4
                Repeater {
                    model: row.friendRow ? row.tags : []
                    delegate: Rectangle {
                        required property string modelData
                        objectName: "detailRowTag_" + row.key + "_" + modelData
                        width: tagText.implicitWidth + 12
                        height: tagText.implicitHeight + 4
                        radius: height / 2
                        color: Theme.secondaryContainer
                        ThemedText {
                            id: tagText
                            anchors.centerIn: parent
                            textStyle: Theme.labelSmall
                            color: Theme.onSecondaryContainer
                            text: modelData
                        }
                    }
                }
            }
        }
        Item {
            id: trailingSlot
            width: row.friendRow || row.kind === "request" ? inviteButton.width : 80
            height: parent.height
            anchors.right: parent.right
            anchors.rightMargin: row.friendRow || row.kind === "request" ? 16 : 8
            ThemedText {
                anchors.centerIn: parent
                visible: row.trailing === "host" || row.trailing === "sponsor"
                textStyle: row.large ? Theme.labelMedium : Theme.labelSmall
                color: Theme.onSurface
                text: row.trailing === "host" ? Tr.t("host") : Tr.t("activityCommercialPresenceSponsor")
            }
            SheetTextButton {
                objectName: row.trailing === "accept" ? "" : "detailRowAction_" + row.key
                anchors.centerIn: parent
                visible: row.trailing === "remove" || row.trailing === "joined"
                enabled: row.trailing !== "joined"
                opacity: enabled ? 1 : 0.38
                text: row.trailing === "joined" ? Tr.t("joined") : Tr.t("remove")
                onClicked: row.removeRequested()
            }
            // A request's filled accept button, or a friend's raised invite button: busy while the
            // invitation goes out, a tick for a second after.
            Rectangle {
                id: inviteButton
                readonly property bool accepting: row.trailing === "accept"
                objectName: (accepting ? "detailRowAction_" : "detailRowInvite_") + row.key
                visible: row.trailing === "invite" || accepting
                anchors.verticalCenter: parent.verticalCenter
                anchors.right: parent.right
                width: Math.max(72, inviteLabel.implicitWidth + 32)
                height: 36
                radius: 18
                color: accepting ? Theme.primary : Theme.primaryContainer
                border.width: accepting ? 0 : 1
                border.color: Theme.withOpacity(Theme.shadow, 0.12)
                readonly property int mark: row.mark
                ThemedText {
                    id: inviteLabel
                    anchors.centerIn: parent
                    visible: inviteButton.mark === InvitationInfoLogic.Idle
                    textStyle: Theme.labelLarge
                    color: inviteButton.accepting ? Theme.onPrimary : Theme.onPrimaryContainer
                    text: inviteButton.accepting ? Tr.t("accept") : Tr.t("invite")
                }
                BusyIndicator {
                    objectName: "detailRowInviteBusy_" + row.key
                    anchors.centerIn: parent
                    width: 24
                    height: 24
                    visible: inviteButton.mark === InvitationInfoLogic.Busy
                    running: Decorations.mayRun && visible
                }
                Icon {
                    objectName: "detailRowInviteDone_" + row.key
                    anchors.centerIn: parent
                    visible: inviteButton.mark === InvitationInfoLogic.Succeeded
                    codePoint: 0xE5CA
                    color: Theme.onPrimaryContainer
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: {
                        if (inviteButton.accepting)
                            row.acceptRequested()
                        else if (inviteButton.mark !== InvitationInfoLogic.Busy)
                            row.inviteRequested()
                    }
                }
            }
        }
    }
}
