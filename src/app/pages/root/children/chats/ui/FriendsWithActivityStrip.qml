import QtQuick
import Marovine

// One horizontal line of the people linked to the member who host activities the member may see:
// first those with an activity the member has not opened, then those whose activities the member
// has all opened. A tap opens the person's profile.
Flickable {
    id: strip
    objectName: "friendsWithActivityStrip"
    property FriendsWithActivity source: null
    signal personTapped(string uid)
    readonly property bool empty: !source || (source.unviewed.length === 0 && source.viewed.length === 0)
    height: empty ? 0 : line.height
    visible: !empty
    contentWidth: line.width + 32
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    Row {
        id: line
        x: 16
        spacing: 16
        // A change in the number of people cross-fades the line.
        CrossFadeLine {
            objectName: "friendsWithNewActivity"
            items: strip.source ? strip.source.unviewed : []
            delegate: UserAvatar {
                required property var modelData
                objectName: "friendAvatar_" + modelData.uid
                name: modelData.name
                initial: modelData.initial
                photoUrl: modelData.photoUrl
                onTapped: strip.personTapped(modelData.uid)
            }
        }
        Repeater {
            model: strip.source ? strip.source.viewed : []
            delegate: UserAvatar {
                required property var modelData
                objectName: "friendAvatarViewed_" + modelData.uid
                name: modelData.name
                initial: modelData.initial
                photoUrl: modelData.photoUrl
                onTapped: strip.personTapped(modelData.uid)
            }
        }
    }
}
