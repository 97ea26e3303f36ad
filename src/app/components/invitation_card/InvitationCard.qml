import QtQuick
import Marovine

// One of the member's own invitations: a collapsed face and an expanded face (the management
// sheet) that cross-fade in 250 ms. The card follows its activity's document through its
// controller; expansion belongs to the list (`expanded`), and a tap asks the tab to toggle.
Item {
    id: card
    property string activityId
    property bool expanded: false
    // The list that shows the card, when it is not the invitations tab (a listings tab).
    property QtObject owner: null
    readonly property InvitationCardLogic logic: cardLogic

    // The colour of a role that the controller names.
    function colorOf(role) {
        switch (role) {
        case "onTertiaryContainer": return Theme.onTertiaryContainer
        case "onSurface": return Theme.onSurface
        case "onSurfaceFaint": return Theme.withOpacity(Theme.onSurface, 0.38)
        case "error": return Theme.error
        case "errorFaint": return Theme.withOpacity(Theme.error, 0.38)
        case "errorStrong": return Theme.withOpacity(Theme.error, 0.95)
        case "white96": return Qt.rgba(1, 1, 1, 0.96)
        case "white92": return Qt.rgba(1, 1, 1, 0.92)
        case "white88": return Qt.rgba(1, 1, 1, 0.88)
        case "white38": return Qt.rgba(1, 1, 1, 0.38)
        }
        return Theme.onSurface
    }

    implicitHeight: expanded ? expandedFace.implicitHeight : collapsedFace.implicitHeight
    height: implicitHeight
    Behavior on implicitHeight { NumberAnimation { duration: 250; easing.type: Easing.InOutCubic } }
    clip: true

    InvitationCardLogic {
        id: cardLogic
        owner: card.owner
        activityId: card.activityId
    }

    InvitationCardCollapsed {
        id: collapsedFace
        objectName: "collapsedFace"
        width: parent.width
        card: card
        opacity: card.expanded ? 0 : 1
        visible: opacity > 0
        // While it fades out over the opening card, a tap meant for a row must not fold it again.
        enabled: !card.expanded
        Behavior on opacity { NumberAnimation { duration: 250 } }
    }
    InvitationCardExpanded {
        id: expandedFace
        objectName: "expandedFace"
        width: parent.width
        card: card
        opacity: card.expanded ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 250 } }
    }
}
