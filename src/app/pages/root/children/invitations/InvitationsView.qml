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
    // The controller scrolls the list itself (a new invitation, an expanded card, a collapse) and
    // finds the cards it scrolls to by their invitation.
    function attachList() {
        if (logic) logic.listScroll.attach(list)
    }
    onLogicChanged: attachList()
    Component.onCompleted: attachList()
    Component.onDestruction: if (logic) logic.listScroll.attach(null)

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
            running: Decorations.mayRun && visible
        }
        // Made only on a failure: the card copies its report for support as soon as it exists.
        Loader {
            anchors.centerIn: parent
            active: view.status === InvitationsLogic.Failed
            sourceComponent: ErrorReportCard {
                objectName: "invitationsError"
                compact: true
                error: view.logic ? view.logic.errorText : ""
            }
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
            delegate: NewlyCreatedInvitationBreath {
                id: entry
                required property int index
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
                // The list keeps card items for reuse: a card counts as shown only while in use.
                ListView.onPooled: if (view.logic) view.logic.listScroll.unmountCard(activityId, card)
                ListView.onReused: card.remount()
                InvitationCard {
                    id: card
                    objectName: "invitationCard_" + activityId
                    width: parent.width - 32
                    x: 16
                    activityId: entry.activityId
                    expanded: view.logic !== null && view.logic.expandedId === entry.activityId
                    property string mountedId: ""
                    function remount() {
                        if (!view.logic) return
                        if (mountedId !== "") view.logic.listScroll.unmountCard(mountedId, card)
                        mountedId = activityId
                        view.logic.listScroll.mountCard(activityId, card)
                    }
                    onActivityIdChanged: remount()
                    Component.onCompleted: remount()
                }
            }
        }
    }

    GlassRoundFab {
        objectName: "invitationsCreate"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        // The root's dock lies over the tab's foot.
        anchors.bottomMargin: Theme.navigationBarHeight + 26
        codePoint: 57669
        backdrop: body
        shown: view.logic !== null && view.logic.createButtonShown
        onClicked: view.logic.openCreateInvitationFlow()
    }
}
