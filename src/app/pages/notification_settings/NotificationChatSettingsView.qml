import QtQuick
import QtQuick.Controls.Basic
import Marovine

// The switches: the activity notices, then the chat ones and the chat behaviours. The member
// record's switches follow the stored record; the others follow the controller.
Item {
    id: view
    objectName: "notificationChatSettingsView"
    property NotificationChatSettingsLogic logic: null
    readonly property var switches: logic ? logic.switches : ({})

    ThemedText {
        objectName: "notificationSettingsSignedOut"
        anchors.centerIn: parent
        visible: view.logic !== null && !view.logic.signedIn
        text: "用户未登录"
        textStyle: Theme.bodyLarge
    }
    BusyIndicator {
        objectName: "notificationSettingsLoading"
        anchors.centerIn: parent
        visible: view.logic !== null && view.logic.signedIn && !view.logic.loaded
        running: Decorations.mayRun && visible
    }

    Flickable {
        objectName: "notificationSettingsList"
        anchors.fill: parent
        visible: view.logic !== null && view.logic.loaded
        contentHeight: rows.implicitHeight + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: rows
            width: parent.width
            topPadding: 8

            component SectionTitle: ThemedText {
                x: 16
                width: rows.width - 32
                height: 48
                verticalAlignment: Text.AlignVCenter
                textStyle: Theme.titleSmall
                color: Theme.primary
            }
            component MemberSwitch: SettingSwitchRow {
                property string key
                objectName: "setting_" + key
                label: Tr.t(key)
                checked: view.switches[key] === true
                onToggled: (wanted) => view.logic.setSwitch(key, wanted)
            }

            SectionTitle { text: Tr.t("activities") + "Beta" }
            MemberSwitch { key: "requestToJoinReceived" }
            MemberSwitch { key: "requestToJoinAccepted" }
            MemberSwitch {
                key: "newActivitiesPostedByOthers"
                hint: checked ? "(" + Tr.args("exceptSomeFriends", [String(view.logic ? view.logic.refusedFriendCount : 0)]) + ")"
                              : ""
            }
            MemberSwitch { key: "changesInJoinedActivities" }
            MemberSwitch { key: "activitiesCancelledOrBeingOusted" }
            Rectangle {
                x: 16
                width: rows.width - 32
                height: 1
                color: Theme.outlineVariant
            }
            SectionTitle { text: Tr.t("chat") }
            MemberSwitch { key: "requestToConnectAcceptedOrRejected" }
            MemberSwitch { key: "allMessages" }
            SettingSwitchRow {
                objectName: "setting_linkPreviews"
                label: Tr.t("linkPreviews")
                hint: Tr.t("linkPreviewsHint")
                checked: view.logic !== null && view.logic.linkPreviewsOn
                onToggled: (wanted) => view.logic.setLinkPreviews(wanted)
            }
            SettingSwitchRow {
                objectName: "setting_pressEnterToSendMessage"
                label: Tr.t("pressEnterToSendMessage")
                checked: view.logic !== null && view.logic.enterToSend
                onToggled: (wanted) => view.logic.setEnterToSend(wanted)
            }
            SettingSwitchRow {
                objectName: "setting_hideLastActive"
                label: Tr.t("hideLastActive")
                checked: view.logic !== null && view.logic.lastActiveHidden
                onToggled: view.logic.openLastActiveStore()
            }
            // Why join-request pushes come or not, for the member's own account.
            MouseArea {
                objectName: "settingDiagnostics"
                width: rows.width
                height: 56
                onClicked: view.logic.openDiagnostics()
                ThemedText {
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: Tr.t("notificationDiagnostics")
                    textStyle: Theme.bodyMedium
                    color: Theme.onSurfaceVariant
                }
                Icon {
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    codePoint: 0xE5CC
                    color: Theme.onSurfaceVariant
                }
            }
        }
    }
}
