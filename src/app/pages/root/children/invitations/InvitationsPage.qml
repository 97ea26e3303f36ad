import QtQuick
import Marovine

// The invitations tab's page: it makes the tab's controller (or takes the registered one) and
// shows InvitationsView over it. It stands alone: the root page hosts it by its name.
Rectangle {
    id: page
    objectName: "invitationsPage"
    color: Theme.pageBackground

    InvitationsRegistration { id: registration }

    InvitationsView {
        anchors.fill: parent
        logic: registration.logic
    }
}
