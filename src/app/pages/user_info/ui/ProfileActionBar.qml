import QtQuick
import Marovine

// The floating action bar of another member's profile, bottom left in a translucent capsule:
// chat (friends only), report (always), remove and groups (while an edge links the two). Its buttons follow the
// viewer's edge live; it slides out of view while the member scrolls back up.
Item {
    id: bar
    objectName: "profileActionBar"
    property UserInfoLogic logic
    readonly property string edge: logic ? logic.edge : "unknown"
    readonly property bool shown: logic ? logic.state.actionBarVisible : true

    implicitWidth: Math.min(capsule.implicitWidth, parent ? parent.width - 32 : capsule.implicitWidth)
    implicitHeight: 56
    visible: buttons.count > 0

    transform: Translate {
        y: bar.shown ? 0 : 2 * bar.height
        Behavior on y { NumberAnimation { duration: 250 } }
    }

    // The buttons, by the edge: [objectName, code point, accessible name key].
    readonly property var entries: {
        const out = []
        // Nothing before the first answer about the edge, nor when it cannot be had.
        if (edge === "unknown")
            return out
        if (edge === "friend")
            out.push(["profileChatButton", 0xE0B7, "chat"])
        out.push(["profileReportButton", 0xE153, "flag"])
        if (edge === "friend" || edge === "follow") {
            out.push(["profileRemoveButton", 0xE7FD, edge === "follow" ? "unfollowAlertHeading"
                                                                       : "removeFriendAlertHeading"])
            out.push(["profileGroupsButton", 0xE7EF, "myGroups"])
        }
        return out
    }

    Rectangle {
        id: capsule
        anchors.fill: parent
        implicitWidth: row.implicitWidth + 16
        radius: height / 2
        color: Theme.withOpacity(Theme.surfaceContainerHigh, 0.92)
        border.width: 1
        border.color: Theme.withOpacity(Theme.outline, 0.2)
        clip: true
        Flickable {
            anchors.fill: parent
            anchors.margins: 8
            contentWidth: row.implicitWidth
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            Row {
                id: row
                spacing: 8
                Repeater {
                    id: buttons
                    model: bar.entries
                    delegate: Rectangle {
                        required property var modelData
                        objectName: modelData[0]
                        width: 40
                        height: 40
                        radius: 20
                        color: Theme.secondaryContainer
                        Accessible.role: Accessible.Button
                        Accessible.name: Tr.t(modelData[2])
                        Icon {
                            anchors.centerIn: parent
                            codePoint: parent.modelData[1]
                            color: Theme.onSecondaryContainer
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: {
                                const name = parent.modelData[0]
                                if (name === "profileChatButton") bar.logic.requestOpenChatRoom()
                                else if (name === "profileReportButton") bar.logic.openReport()
                                else if (name === "profileRemoveButton") bar.logic.requestRemoveFriend()
                                else bar.logic.openGroupList()
                            }
                        }
                    }
                }
            }
        }
    }
}
