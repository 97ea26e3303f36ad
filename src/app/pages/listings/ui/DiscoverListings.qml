import QtQuick
import QtQuick.Controls
import Marovine

// Other members' published listings of one kind that the member may see, earliest first, as the
// profile screens' cards; a tap opens the listing's detail page. Signed out, nothing shows.
Item {
    id: tab
    property alias kind: tabLogic.kind
    readonly property DiscoverListingsLogic logic: tabLogic

    DiscoverListingsLogic { id: tabLogic }

    Item {
        anchors.fill: parent
        visible: tabLogic.signedIn

        BusyIndicator {
            objectName: "discoverListingsLoading"
            anchors.centerIn: parent
            visible: tabLogic.status === DiscoverListingsLogic.Loading
            running: Decorations.mayRun && visible
        }
        Loader {
            anchors.fill: parent
            active: tabLogic.status === DiscoverListingsLogic.Failed
            sourceComponent: ErrorReportCard {
                objectName: "discoverListingsError"
                error: tabLogic.errorText
            }
        }
        ThemedText {
            objectName: "discoverListingsEmpty"
            anchors.centerIn: parent
            width: parent.width - 48
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            visible: tabLogic.status === DiscoverListingsLogic.Ready && list.count === 0
            text: tabLogic.emptyText
            color: Theme.onSurfaceVariant
        }
        ListView {
            id: list
            objectName: "discoverListingsList"
            anchors.fill: parent
            visible: tabLogic.status === DiscoverListingsLogic.Ready
            model: tabLogic.listings
            spacing: 12
            topMargin: 12
            bottomMargin: Theme.navigationBarHeight + 40
            clip: true
            delegate: Item {
                id: entry
                required property string activityId
                required property var activity
                width: ListView.view.width
                height: card.height
                ProfileInvitationCard {
                    id: card
                    x: 16
                    width: parent.width - 32
                    height: implicitHeight
                    activity: entry.activity
                    viewerPosition: tabLogic.viewerPosition
                    onTapped: (activityId) => tabLogic.open(activityId)
                }
            }
        }
    }
}
