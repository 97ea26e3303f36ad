import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Marovine

// The friends sub-tab: the member's groups as chips (three that stand for no group, the people
// the member follows and the followers), the actions of a selected group of the member, the count
// of the people under the selected chip, and the member's friend edges.
Item {
    id: page
    property ChatLogic logic: null
    property real topInset: 0
    readonly property FriendsTab tab: logic ? logic.friends : null
    readonly property var model: tab ? tab.friends : null

    ListView {
        id: list
        objectName: "friendsList"
        anchors.fill: parent
        clip: true
        visible: page.logic !== null && page.logic.signedIn
        model: page.model
        property real lastY: 0
        onContentYChanged: {
            if (moving && page.logic) page.logic.onScanFabScrollDelta(true, contentY - lastY)
            lastY = contentY
        }
        header: Column {
            width: list.width
            Item { width: 1; height: page.topInset + 12 }
            ThemedText {
                x: 16
                text: Tr.t("groups")
                textStyle: Theme.labelMedium
                color: Theme.onSurfaceVariant
            }
            Flickable {
                objectName: "groupChips"
                width: parent.width
                height: chipRow.height + 32
                contentWidth: chipRow.width + 32
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                Row {
                    id: chipRow
                    x: 16
                    y: 16
                    spacing: 16
                    Repeater {
                        model: page.tab ? page.tab.chips : []
                        delegate: GroupItem {
                            required property var modelData
                            objectName: "groupChip_" + modelData.id
                            label: modelData.label
                            selected: modelData.selected
                            onTapped: page.tab.toggleGroupSelection(modelData.id)
                        }
                    }
                }
            }
            Item {
                objectName: "groupActions"
                visible: page.tab !== null && page.tab.groupSelected
                width: parent.width
                height: visible ? 56 : 0
                Rectangle {
                    id: renameButton
                    objectName: "groupRename"
                    x: 16
                    y: 8
                    width: parent.width - 32 - 48 - 8
                    height: 40
                    radius: 20
                    color: Theme.secondaryContainer
                    ThemedText {
                        x: 16
                        width: parent.width - 56
                        anchors.verticalCenter: parent.verticalCenter
                        text: "# " + (page.tab ? page.tab.selectedName : "")
                        textStyle: Theme.titleMedium
                        color: Theme.onSecondaryContainer
                        elide: Text.ElideRight
                    }
                    Icon {
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        codePoint: 0xF097
                        size: 20
                        color: Theme.onSecondaryContainer
                    }
                    TapHandler { onTapped: renameSheet.openFor(page.tab.selectedName) }
                }
                Rectangle {
                    objectName: "groupDelete"
                    anchors.left: renameButton.right
                    anchors.leftMargin: 8
                    y: 8
                    width: 40
                    height: 40
                    radius: 20
                    color: Theme.secondaryContainer
                    Icon {
                        anchors.centerIn: parent
                        codePoint: 0xE92E
                        size: 20
                        color: Theme.onSecondaryContainer
                    }
                    TapHandler { onTapped: deleteDialog.open() }
                }
            }
            Row {
                x: 16
                height: 36
                spacing: 4
                ThemedText {
                    objectName: "friendsCountHeader"
                    anchors.verticalCenter: parent.verticalCenter
                    readonly property string count: !page.tab ? "0"
                        : page.tab.groupCountText === "--" ? String(page.tab.friendsCount)
                        : page.tab.groupCountText
                    text: Tr.t("allMyFriends") + (count === "-" ? "" : " (" + count + ")")
                    textStyle: Theme.labelMedium
                    color: Theme.onSurfaceVariant
                }
                ProgressRing {
                    objectName: "friendsCountRing"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: page.tab !== null && page.tab.groupCountText === "-"
                    width: 10
                    height: 10
                    strokeWidth: 1.5
                }
            }
        }
        footer: Item {
            width: list.width
            height: placeholder.visible || failure.active ? placeholder.implicitHeight + 8 : 8
            SubTabPlaceholder {
                id: placeholder
                objectName: page.model && !page.model.loaded ? "friendsLoading" : "friendsEmpty"
                width: parent.width
                height: implicitHeight
                visible: page.model !== null && page.model.errorText === ""
                         && (!page.model.loaded || page.model.count === 0)
                loading: page.model !== null && !page.model.loaded
                text: Tr.t("goInviteFriendsNow")
            }
            Loader {
                id: failure
                anchors.centerIn: placeholder
                active: page.model !== null && page.model.errorText !== ""
                sourceComponent: ErrorReportCard {
                    objectName: "friendsError"
                    compact: true
                    error: page.model ? page.model.errorText : ""
                }
            }
        }
        delegate: FriendRow {
            width: list.width
            onOpened: page.tab.openProfile(uid)
            onBellPressed: page.tab.toggleBell(uid)
            onRemoveFollowerPressed: {
                confirm.uid = uid
                confirm.follower = true
                confirm.heading = Tr.t("removeFollowerAlertHeading")
                confirm.body = Tr.t("removeFollowerAlertBody")
                confirm.open()
            }
            onMenuRequested: {
                menu.uid = uid
                menu.follower = followsMember
                menu.heading = !follow ? Tr.t("removeFriendAlertHeading")
                               : followsMember ? Tr.t("removeFollowerAlertHeading")
                               : Tr.t("unfollowAlertHeading")
                menu.body = !follow ? Tr.t("removeFriendAlertBody")
                            : followsMember ? Tr.t("removeFollowerAlertBody")
                            : Tr.t("unfollowAlertBody")
                menu.popup()
            }
        }
    }

    // The long press's sheet: one entry that removes the person, unfollows, or removes the
    // follower, as the edge is.
    Popup {
        id: menu
        objectName: "friendMenu"
        property string uid
        property bool follower
        property string heading
        property string body
        function popup() { open() }
        parent: T.Overlay.overlay
        modal: true
        width: parent ? parent.width : 0
        y: parent ? parent.height - height : 0
        padding: 8
        topPadding: 32
        bottomPadding: 16
        background: Rectangle {
            color: Theme.surfaceContainerLow
            radius: 28
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                y: 12
                width: 32
                height: 4
                radius: 2
                color: Theme.withOpacity(Theme.onSurfaceVariant, 0.4)
            }
        }
        contentItem: Item {
            objectName: "friendMenuRemove"
            implicitHeight: 56
            Accessible.role: Accessible.Button
            Accessible.name: menu.heading
            Rectangle {
                anchors.fill: parent
                radius: 12
                color: Theme.onSurface
                opacity: removeTap.pressed ? 0.12 : removeHover.hovered ? 0.06 : 0
            }
            Icon {
                id: removeIcon
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                codePoint: 0xEF66
                size: 24
                color: Theme.onSurfaceVariant
            }
            ThemedText {
                anchors.left: removeIcon.right
                anchors.leftMargin: 16
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: menu.heading
                textStyle: Theme.bodyLarge
                elide: Text.ElideRight
            }
            HoverHandler { id: removeHover }
            MouseArea {
                id: removeTap
                anchors.fill: parent
                onClicked: {
                    menu.close()
                    confirm.uid = menu.uid
                    // From the sheet: no ring and no toast, even for a follower.
                    confirm.follower = false
                    confirm.heading = menu.heading
                    confirm.body = menu.body
                    confirm.open()
                }
            }
        }
    }

    component ConfirmDialog: Dialog {
        id: dialog
        property string heading
        property string body
        signal confirmed
        anchors.centerIn: parent
        modal: true
        width: Math.min(parent.width - 48, 320)
        background: Rectangle { color: Theme.surfaceContainerHigh; radius: 16 }
        header: ThemedText {
            padding: 20
            text: dialog.heading
            textStyle: Theme.titleMedium
        }
        contentItem: ThemedText {
            text: dialog.body
            wrapMode: Text.WordWrap
            textStyle: Theme.bodyMedium
        }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            padding: 12
            spacing: 8
            SheetTextButton {
                objectName: dialog.objectName + "Yes"
                text: dialog.yesText
                onClicked: dialog.confirmed()
            }
            SheetTextButton {
                text: Tr.t("cancel")
                onClicked: dialog.close()
            }
        }
        property string yesText: Tr.t("confirm")
    }

    ConfirmDialog {
        id: confirm
        objectName: "friendConfirm"
        property string uid
        property bool follower
        onConfirmed: {
            close()
            page.tab.removeFriend(uid, follower)
        }
    }

    ConfirmDialog {
        id: deleteDialog
        objectName: "groupDeleteDialog"
        heading: Tr.t("groupDeleteDialogTitle")
        body: Tr.args("groupDeleteDialogBodyTemplate", [page.tab ? page.tab.selectedName : ""])
        yesText: Tr.t("yes")
        onConfirmed: page.tab.deleteSelectedGroup()
    }

    Connections {
        target: page.tab
        function onGroupEdited() {
            deleteDialog.close()
            renameSheet.close()
        }
    }

    Popup {
        id: renameSheet
        objectName: "groupRenameSheet"
        parent: T.Overlay.overlay
        modal: true
        width: parent ? parent.width : 0
        y: parent ? parent.height - height : 0
        padding: 16
        topPadding: 28
        function openFor(name) {
            nameField.text = name
            error.text = ""
            open()
        }
        background: Rectangle {
            color: Theme.surfaceContainerLow
            radius: 28
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                y: 12
                width: 32
                height: 4
                radius: 2
                color: Theme.withOpacity(Theme.onSurfaceVariant, 0.4)
            }
        }
        contentItem: Column {
            spacing: 12
            ThemedText {
                text: Tr.t("editGroupName")
                textStyle: Theme.titleMedium
            }
            TextField {
                id: nameField
                objectName: "groupNameField"
                width: parent.width
                color: Theme.onSurface
                background: Rectangle {
                    radius: 8
                    color: Theme.surfaceContainerHighest
                    border.color: error.text !== "" ? Theme.error : Theme.outline
                }
            }
            ThemedText {
                id: error
                objectName: "groupNameError"
                visible: text !== ""
                textStyle: Theme.bodySmall
                color: Theme.error
            }
            Item { width: 1; height: 12 }
            Button {
                objectName: "groupNameUpdate"
                width: parent.width
                text: Tr.t("update")
                onClicked: {
                    error.text = page.tab.checkGroupName(nameField.text)
                    if (error.text === "") page.tab.renameSelectedGroup(nameField.text)
                }
            }
        }
    }
}
