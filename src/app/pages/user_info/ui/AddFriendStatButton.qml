import QtQuick
import Marovine

// The connect button beside the counters: filled in the primary colour with an add-person mark
// while the two are not connected (a tap asks to connect), an outlined, inert check mark once they
// are. Both labels are its alternates, so it keeps its width when the state changes.
HeroStackedAction {
    id: button
    objectName: "addFriendStatButton"
    property bool connected: false
    signal tapped

    label: connected ? Tr.t("profileStatConnected") : Tr.t("webProfileGuestAddFriend")
    alternateLabels: [Tr.t("profileStatConnected"), Tr.t("webProfileGuestAddFriend")]
    settled: connected
    tapAction: connected ? null : function() { button.tapped() }
    backgroundColor: connected ? "transparent" : Theme.primary
    labelColor: connected ? "transparent" : Theme.onPrimary
    elevation: connected ? 0 : 2

    Icon {
        codePoint: button.connected ? 0xE5CA : 0xE7FE
        size: 13 * 1.1
        color: button.connected ? Theme.onSurface : Theme.onPrimary
    }
}
