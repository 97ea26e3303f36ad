import QtQuick
import QtQuick.Controls.Basic as Basic
import Marovine

// Asks the host to join: a message (empty sends the greeting), cancel and send. Send asks
// through the controller, which closes the sheet once the request went; a refused one leaves it
// open under its notice.
Item {
    id: sheet
    objectName: "exploreJoinSheet"
    property ExploreLogic logic: null
    property string activityId: ""
    property string hostUid: ""
    // The host as its live record stands: {state, name, error}.
    readonly property var host: logic && logic.hosts[hostUid] ? logic.hosts[hostUid] : null
    readonly property string hostState: host ? host.state : "loading"
    implicitHeight: column.implicitHeight + 16

    Column {
        id: column
        x: 16
        width: sheet.width - 32
        spacing: 12
        ProgressRing {
            objectName: "joinHostLoading"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: sheet.hostState === "loading"
            width: 32
            height: 32
        }
        Loader {
            objectName: "joinHostError"
            width: parent.width
            active: sheet.hostState === "error"
            visible: active
            sourceComponent: ErrorReportCard { error: sheet.host.error; compact: true }
        }
        ThemedText {
            objectName: "joinGreeting"
            width: parent.width
            visible: sheet.hostState !== "loading" && sheet.hostState !== "error"
            wrapMode: Text.WordWrap
            textStyle: Theme.titleMedium
            text: Tr.args("saySomethingToTemplate", [sheet.host ? sheet.host.name : ""])
        }
        Basic.TextField {
            id: message
            objectName: "joinMessage"
            width: parent.width
            placeholderText: Tr.t("canIJoin")
            placeholderTextColor: Theme.onSurfaceVariant
            color: Theme.onSurface
            font.pixelSize: 16
            background: Rectangle {
                radius: Theme.textFieldRadius
                color: "transparent"
                border.width: 1
                border.color: Theme.outline
            }
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            SheetTextButton {
                objectName: "joinCancel"
                text: Tr.t("cancel")
                onClicked: sheet.OverlayEntry.close()
            }
            SheetTextButton {
                objectName: "joinSend"
                text: Tr.t("send")
                onClicked: sheet.logic.sendJoinRequest(sheet.activityId, message.text,
                                                   sheet.OverlayEntry.entryId)
            }
        }
    }
}
