import QtQuick
import QtQuick.Window
import Marovine

// The member's friend groups. For an activity: who may see it, that is strangers, friends of the
// groups' members, and the groups ("all" first). For a friend: the groups that hold the friend. A
// new group can be made in place; every change is written at once.
Item {
    id: sheet
    objectName: editor && !editor.forActivity ? "friendGroupsSheet" : "audienceSheet"
    property GroupListBottomSheetLogic editor
    readonly property bool forActivity: editor !== null && editor.forActivity
    implicitHeight: column.implicitHeight + 24

    component SwitchRow: Item {
        id: row
        property string text
        property bool checked
        signal toggled(bool wanted)
        width: column.width
        height: 48
        ThemedText {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 60
            text: row.text
            wrapMode: Text.Wrap
        }
        CardSwitch {
            objectName: row.objectName + "Switch"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            checked: row.checked
            onToggled: (wanted) => row.toggled(wanted)
        }
    }

    Column {
        id: column
        x: 16
        width: parent.width - 32
        spacing: 4
        ThemedText { text: Tr.t("myGroups"); textStyle: Theme.titleMedium }
        SwitchRow {
            objectName: "strangers"
            visible: sheet.forActivity
            text: Tr.t("allowStrangersToSee")
            checked: sheet.editor !== null && sheet.editor.strangers
            onToggled: (wanted) => sheet.editor.requestStrangers(wanted)
        }
        SwitchRow {
            objectName: "groupsFriends"
            visible: sheet.forActivity
            text: Tr.t("allowSelectedGroupsFriendToSee")
            checked: sheet.editor !== null && sheet.editor.groupsFriends
            onToggled: (wanted) => sheet.editor.setGroupsFriends(wanted)
        }
        Column {
            objectName: "groupList"
            visible: sheet.editor !== null && (!sheet.forActivity || sheet.editor.groupsFriends)
            width: parent.width
            spacing: 4
            Loader {
                active: sheet.editor !== null && sheet.editor.errorText !== ""
                sourceComponent: ErrorReportCard {
                    compact: true
                    error: sheet.editor.errorText
                }
            }
            // While the list first loads.
            Item {
                width: parent.width
                height: 64
                visible: sheet.editor !== null && sheet.editor.loading
                ProgressRing {
                    objectName: "groupListLoading"
                    anchors.centerIn: parent
                }
            }
            ListView {
                id: list
                width: parent.width
                // At most half the window; longer lists scroll inside.
                height: Math.min(contentHeight, (sheet.Window.height > 0 ? sheet.Window.height : 800) / 2)
                interactive: contentHeight > height
                clip: true
                model: sheet.editor ? sheet.editor.groups : []
                delegate: Item {
                    required property var modelData
                    objectName: "group_" + modelData.id
                    width: list.width
                    height: 52
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 40; height: 40; radius: 8
                        color: Theme.primaryContainer
                    }
                    ThemedText {
                        x: 52
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 52 - 32
                        text: modelData.name
                        elide: Text.ElideRight
                    }
                    Icon {
                        objectName: "groupChecked"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        visible: modelData.checked
                        codePoint: 0xE5CA
                        color: Theme.primary
                    }
                    TapHandler { onTapped: sheet.editor.requestToggle(modelData.id) }
                }
            }
            Item {
                width: parent.width
                height: 52
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 40; height: 40; radius: 8
                    color: "transparent"
                    border.color: Theme.outline
                    Icon { anchors.centerIn: parent; codePoint: 0xE145; color: Theme.onSurface }
                }
                SheetField {
                    id: newGroup
                    objectName: "newGroupField"
                    x: 52
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 52
                    placeholderText: Tr.t("createNewCollection")
                    onAccepted: sheet.editor.requestAddGroup(text)
                }
                Connections {
                    target: sheet.editor
                    function onGroupAdded() { newGroup.clear() }
                }
            }
        }
    }
}
