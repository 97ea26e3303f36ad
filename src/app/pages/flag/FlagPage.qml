import QtQuick
import Marovine

// The report page: it closes itself once the report is sent and confirmed.
Rectangle {
    id: page
    objectName: "flagPage"
    color: Theme.pageBackground
    property string reportedUid: ""
    property string roomId: ""
    signal backRequested

    FlagRegistration {
        id: registration
        reportedUid: page.reportedUid
        roomId: page.roomId
    }
    PageAppBar {
        id: appBar
        width: parent.width
        title: Tr.t("flag")
        onBackRequested: page.backRequested()
    }
    FlagView {
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        logic: registration.logic
    }
    Connections {
        target: registration.logic
        function onCloseRequested() { page.backRequested() }
    }
}
