import QtQuick
import Marovine

// A venue shared into the room, following the venue: its name, where it is, its logo and its
// first picture; nothing for a venue never read. A tap opens the venue's profile.
Item {
    id: card
    property alias venueId: source.venueId
    property real maxWidth: 300
    signal tapped(string venueId)
    signal longPressed

    ChatVenueCard { id: source }

    width: source.known ? clipCard.width : 0
    height: source.known ? clipCard.height : 0

    ShareClipCard {
        id: clipCard
        objectName: "venueCard"
        visible: source.known
        maxWidth: Math.min(card.maxWidth, 280)
        title: source.title
        subtitle: source.subtitle
        backdropUrl: source.backdropUrl
        onTapped: card.tapped(source.venueId)
        onLongPressed: card.longPressed()
        VenueLogo {
            size: 36
            url: source.logoUrl
        }
    }
}
