import QtQuick
import Marovine

// A stay's two rows: the space with its guests, and the host's status. With `editable` each row
// opens its picker, and a new choice arrives in picked(details) as the new `listing_details`.
Column {
    id: rows
    property alias details: logic.details
    property alias maxParticipants: logic.maxParticipants
    property bool editable: false
    property color iconColor: Theme.onSurface
    property color textColor: Theme.onSurface
    signal picked(var details)

    StayDetailsRowsLogic {
        id: logic
        onPicked: details => rows.picked(details)
    }
    InvitationInfoItem {
        objectName: "staySpaceRow"
        width: rows.width
        iconCodePoint: logic.spaceIcon
        iconColor: rows.iconColor
        textColor: rows.textColor
        text: logic.spaceText
        tappable: rows.editable
        onTapped: if (rows.editable) logic.pickSpace()
    }
    InvitationInfoItem {
        objectName: "stayStatusRow"
        width: rows.width
        iconCodePoint: logic.statusIcon
        iconColor: rows.iconColor
        textColor: rows.textColor
        text: logic.statusText
        tappable: rows.editable
        onTapped: if (rows.editable) logic.pickStatus()
    }
}
