import QtQuick
import QtQuick.Controls
import Marovine

// The member's own listings of one kind as editor cards, newest first, one expanded at a most,
// and the button that opens the create dialog. Signed out, the tab shows nothing.
Item {
    id: tab
    property alias kind: tabLogic.kind
    readonly property MyListingsLogic logic: tabLogic

    MyListingsLogic { id: tabLogic }

    Item {
        id: body
        anchors.fill: parent
        visible: tabLogic.signedIn

        Rectangle {
            anchors.fill: parent
            color: Theme.pageBackground
        }
        BusyIndicator {
            objectName: "myListingsLoading"
            anchors.centerIn: parent
            visible: tabLogic.status === MyListingsLogic.Loading
            running: Decorations.mayRun && visible
        }
        // Made only on a failure: the card copies its report for support as soon as it exists.
        Loader {
            anchors.fill: parent
            active: tabLogic.status === MyListingsLogic.Failed
            sourceComponent: ErrorReportCard {
                objectName: "myListingsError"
                error: tabLogic.errorText
            }
        }
        ThemedText {
            objectName: "myListingsEmpty"
            anchors.centerIn: parent
            width: parent.width - 48
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            visible: tabLogic.status === MyListingsLogic.Ready && list.count === 0
            text: tabLogic.emptyText
            color: Theme.onSurfaceVariant
        }
        ListView {
            id: list
            objectName: "myListingsList"
            anchors.fill: parent
            visible: tabLogic.status === MyListingsLogic.Ready
            model: tabLogic.listings
            spacing: 12
            topMargin: 12
            bottomMargin: Theme.navigationBarHeight + 120
            clip: true
            delegate: Item {
                id: entry
                required property string activityId
                width: ListView.view.width
                height: card.height
                InvitationCard {
                    id: card
                    objectName: "listingCard_" + entry.activityId
                    x: 16
                    width: parent.width - 32
                    owner: tabLogic
                    activityId: entry.activityId
                    expanded: tabLogic.expandedId === entry.activityId
                }
            }
        }
    }

    GlassRoundFab {
        objectName: "myListingsCreate"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        // The root's dock lies over the tab's foot.
        anchors.bottomMargin: Theme.navigationBarHeight + 26
        visible: tabLogic.signedIn
        codePoint: 57669
        backdrop: body
        onClicked: tabLogic.openCreateDialog()
    }
}
