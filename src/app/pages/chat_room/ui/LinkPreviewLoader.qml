import QtQuick
import Marovine

// The live preview of a message's link under its bubble: a page's card, or the live card of an
// own activity or venue; nothing (taking no space) while it resolves or when it has none.
Item {
    id: loader
    property alias url: resolver.url
    property bool received: true
    property real maxWidth: 300
    signal tapped(string url)
    signal longPressed
    signal activityTapped(string activityId, string hostUid)
    signal venueTapped(string venueId)

    ChatLinkPreviewLoader { id: resolver }

    readonly property Item shown: content.item
    width: shown ? shown.width : 0
    height: shown ? shown.height + 6 : 0
    visible: shown !== null

    Loader {
        id: content
        y: 6
        sourceComponent: resolver.activityId !== "" ? activityCard
                       : resolver.venueId !== "" ? venueCard
                       : resolver.card.url !== undefined ? pageCard : null
    }
    Component {
        id: pageCard
        LinkPreviewCard {
            objectName: "liveLinkPreview"
            preview: resolver.card
            received: loader.received
            framed: true
            maxWidth: loader.maxWidth
            onTapped: url => loader.tapped(url)
            onLongPressed: loader.longPressed()
        }
    }
    Component {
        id: activityCard
        ActivityShareCard {
            activityId: resolver.activityId
            received: loader.received
            maxWidth: loader.maxWidth
            onTapped: (activityId, hostUid) => loader.activityTapped(activityId, hostUid)
            onLongPressed: loader.longPressed()
        }
    }
    Component {
        id: venueCard
        VenueShareCard {
            venueId: resolver.venueId
            maxWidth: loader.maxWidth
            onTapped: venueId => loader.venueTapped(venueId)
            onLongPressed: loader.longPressed()
        }
    }
}
