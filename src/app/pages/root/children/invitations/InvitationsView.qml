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
    // Where the list was before a card expanded; a collapse goes back there.
    property real offsetBeforeExpand: NaN

    // Scrolls the list so that the card at `index` starts at the top of the visible area.
    function reveal(index) {
        const from = list.contentY
        list.positionViewAtIndex(index, ListView.Beginning)
        const to = list.contentY
        list.contentY = from
        scroller.duration = 400
        scroller.to = to
        scroller.restart()
    }
    function restoreOffset() {
        const saved = offsetBeforeExpand
        offsetBeforeExpand = NaN
        if (isNaN(saved)) return
        const top = list.originY - list.topMargin
        const bottom = Math.max(top, list.originY + list.contentHeight + list.bottomMargin - list.height)
        const to = Math.min(Math.max(saved, top), bottom)
        if (Math.abs(to - list.contentY) < 1) return
        scroller.duration = 280
        scroller.to = to
        scroller.restart()
    }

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
            property real lastY: contentY
            onContentYChanged: {
                if (moving && view.logic) view.logic.onUserScrolled(contentY < lastY)
                lastY = contentY
            }
            NumberAnimation {
                id: scroller
                target: list
                property: "contentY"
                easing.type: Easing.InOutQuad
            }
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
                InvitationCard {
                    objectName: "invitationCard_" + activityId
                    width: parent.width - 32
                    x: 16
                    activityId: entry.activityId
                    expanded: view.logic !== null && view.logic.expandedId === entry.activityId
                    onExpandedChanged: {
                        scroller.stop()
                        if (expanded) {
                            if (isNaN(view.offsetBeforeExpand)) view.offsetBeforeExpand = list.contentY
                            const index = entry.index
                            Qt.callLater(() => view.reveal(index))
                        } else if (view.logic.expandedId === "") {
                            view.restoreOffset()
                        }
                    }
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
        // The root's dock lies over the tab's foot.
        anchors.bottomMargin: Theme.navigationBarHeight + 26
        codePoint: 57669
        backdrop: body
        shown: view.logic !== null && view.logic.createButtonShown
        onClicked: view.logic.openCreateInvitationFlow()
    }
}
