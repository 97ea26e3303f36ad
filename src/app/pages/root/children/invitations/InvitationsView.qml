import QtQuick
import QtQuick.Controls
import Marovine

// The member's invitations, newest first, one expanded at a most, and the create button while
// the member is below the limit of open invitations.
Item {
    id: view
    objectName: "invitationsView"
    property InvitationsLogic logic: null
    readonly property int status: logic ? logic.status : InvitationsLogic.Loading

    Rectangle {
        id: topBar
        width: parent.width
        height: 56
        color: Theme.surface
        ThemedText {
            objectName: "invitationsTitle"
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.leftMargin: 16
            text: Tr.t("invitations")
            textStyle: Theme.titleLarge
        }
    }

    Item {
        id: body
        anchors.top: topBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        BusyIndicator {
            objectName: "invitationsLoading"
            anchors.centerIn: parent
            visible: view.status === InvitationsLogic.Loading
            running: visible
        }
        ErrorReportCard {
            objectName: "invitationsError"
            anchors.centerIn: parent
            visible: view.status === InvitationsLogic.Failed
            compact: true
            error: view.logic ? view.logic.errorText : ""
        }
        ThemedText {
            objectName: "invitationsEmpty"
            anchors.centerIn: parent
            visible: view.status === InvitationsLogic.Ready && list.count === 0
            text: Tr.t("noActivitiesCurrently")
        }
        ListView {
            id: list
            objectName: "invitationsList"
            anchors.fill: parent
            visible: view.status === InvitationsLogic.Ready
            model: view.logic ? view.logic.invitations : null
            spacing: 12
            topMargin: 12
            bottomMargin: 120
            clip: true
            reuseItems: true
            property real lastY: contentY
            onContentYChanged: {
                if (moving && view.logic) view.logic.onUserScrolled(contentY < lastY)
                lastY = contentY
            }
            delegate: NewlyCreatedInvitationBreath {
                id: entry
                required property string activityId
                required property string name
                required property string startText
                required property string place
                required property string status
                required property color cardColor
                required property string mainIcon
                required property var secondaryIcons
                width: ListView.view.width
                target: activityId !== "" && view.logic !== null
                        && activityId === view.logic.breathTargetId
                onConsumed: view.logic.consumeJustCreatedInvitationBreath(activityId)
                InvitationPlainCard {
                    objectName: "invitationCard_" + activityId
                    width: parent.width - 32
                    x: 16
                    name: entry.name
                    startText: entry.startText
                    place: entry.place
                    status: entry.status
                    cardColor: entry.cardColor
                    mainIcon: entry.mainIcon
                    secondaryIcons: entry.secondaryIcons
                    expanded: view.logic !== null && view.logic.expandedId === entry.activityId
                    onToggled: view.logic.toggleExpanded(entry.activityId)
                }
            }
        }
        Connections {
            target: view.logic
            function onScrollToTopRequested() { list.positionViewAtBeginning() }
        }
    }

    GlassRoundFab {
        objectName: "invitationsCreate"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        codePoint: 57669
        backdrop: body
        shown: view.logic !== null && view.logic.createButtonShown
        onClicked: view.logic.openCreateInvitationFlow()
    }
}
