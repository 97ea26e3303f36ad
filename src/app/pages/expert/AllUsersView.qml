import QtQuick
import Marovine

// Every member with photos, the most recently online first: the first photo as a round avatar
// and the name; a row opens the member's profile.
ListView {
    id: list
    objectName: "allUsersList"
    property AdminLogic logic: null
    clip: true
    model: logic ? logic.allUsers : []
    delegate: Item {
        id: row
        required property var modelData
        required property int index
        objectName: "allUsersRow_" + index
        width: list.width
        height: 64
        PersonNetworkPhoto {
            x: 16
            side: 40
            anchors.verticalCenter: parent.verticalCenter
            photoUrl: row.modelData.photo
        }
        ThemedText {
            x: 72
            width: parent.width - x - 16
            anchors.verticalCenter: parent.verticalCenter
            elide: Text.ElideRight
            textStyle: Theme.bodyLarge
            text: row.modelData.username
        }
        TapHandler { onTapped: list.logic.openMember(row.modelData.uid) }
    }
}
