import QtQuick
import Marovine

// The dashboard's list: the members tile (with two admins or more), the window's two dates, the
// admin selector, and the admin's activities, friends and friends' activities as card strips.
Flickable {
    id: view
    objectName: "expertView"
    property AdminLogic logic: null
    signal allUsersRequested

    contentHeight: column.implicitHeight + 32
    clip: true

    component Strip: ListView {
        id: strip
        property var names: []
        property int cardWidth: 100
        property int cardHeight: 100
        width: parent.width
        height: names.length > 0 ? cardHeight : 0
        visible: names.length > 0
        orientation: ListView.Horizontal
        spacing: 10
        model: names
        delegate: Component {
            Rectangle {
                width: strip.cardWidth
                height: strip.cardHeight
                radius: 10
                color: Theme.surfaceContainerHighest
                ThemedText {
                    anchors.fill: parent
                    anchors.margins: 8
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    textStyle: Theme.bodyMedium
                    text: modelData
                }
            }
        }
    }
    component DateButton: Rectangle {
        id: button
        property string text
        signal tapped
        height: 40
        radius: 20
        color: "transparent"
        border.width: 1
        border.color: Theme.outline
        ThemedText {
            anchors.centerIn: parent
            textStyle: Theme.labelLarge
            color: Theme.primary
            text: button.text
        }
        TapHandler { onTapped: button.tapped() }
    }

    Column {
        id: column
        x: 16
        y: 16
        width: view.width - 32
        spacing: 12

        Rectangle {
            objectName: "expertMembersTile"
            visible: view.logic !== null && view.logic.admins.length >= 2
            width: parent.width
            height: visible ? 56 : 0
            radius: 10
            color: Theme.surfaceContainerHighest
            ThemedText {
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                textStyle: Theme.titleMedium
                text: "All Users"
            }
            ThemedText {
                objectName: "expertMemberCount"
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                textStyle: Theme.titleLarge
                font.pointSize: 24
                font.weight: Font.Bold
                text: view.logic ? view.logic.memberCount : 0
            }
            TapHandler { onTapped: view.allUsersRequested() }
        }
        Row {
            spacing: 12
            DateButton {
                objectName: "expertStartDate"
                width: (column.width - 12) / 2
                text: view.logic ? view.logic.startText : ""
                onTapped: view.logic.openStartPicker()
            }
            DateButton {
                objectName: "expertEndDate"
                width: (column.width - 12) / 2
                text: view.logic ? view.logic.endText : ""
                onTapped: view.logic.openEndPicker()
            }
        }
        Row {
            objectName: "expertAdminRow"
            visible: view.logic !== null && view.logic.admins.length > 0
            width: parent.width
            height: visible ? 48 : 0
            spacing: 12
            Rectangle {
                id: selector
                objectName: "expertAdminSelector"
                width: parent.width - 60
                height: 44
                radius: 8
                color: "transparent"
                border.width: 1
                border.color: Theme.outline
                readonly property var current: {
                    if (!view.logic) return null
                    for (const admin of view.logic.admins)
                        if (admin.uid === view.logic.adminUid) return admin
                    return null
                }
                ThemedText {
                    x: 12
                    width: parent.width - 48
                    anchors.verticalCenter: parent.verticalCenter
                    elide: Text.ElideRight
                    textStyle: Theme.bodyLarge
                    text: selector.current ? selector.current.username : ""
                }
                Icon {
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    codePoint: 0xE5C5
                    color: Theme.onSurfaceVariant
                }
                TapHandler { onTapped: adminMenu.open = !adminMenu.open }
            }
            PersonNetworkPhoto {
                side: 44
                photoUrl: selector.current ? selector.current.photoUrl : ""
            }
        }
        Column {
            id: adminMenu
            objectName: "expertAdminMenu"
            property bool open: false
            visible: open && view.logic !== null
            width: parent.width - 60
            Repeater {
                model: view.logic ? view.logic.admins : []
                delegate: Rectangle {
                    required property var modelData
                    required property int index
                    objectName: "expertAdminChoice_" + index
                    width: adminMenu.width
                    height: 40
                    color: Theme.surfaceContainerHigh
                    ThemedText {
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        textStyle: Theme.bodyLarge
                        text: parent.modelData.username
                    }
                    TapHandler {
                        onTapped: {
                            adminMenu.open = false
                            view.logic.selectAdmin(parent.modelData.uid)
                        }
                    }
                }
            }
        }
        ThemedText {
            objectName: "expertActivitiesTitle"
            textStyle: Theme.titleMedium
            text: "Activities(" + (view.logic ? view.logic.activityNames.length : 0) + ")"
        }
        Strip {
            objectName: "expertActivities"
            names: view.logic ? view.logic.activityNames : []
        }
        ThemedText {
            objectName: "expertFriendsTitle"
            textStyle: Theme.titleMedium
            text: "Friends(" + (view.logic ? view.logic.friendNames.length : 0) + ")"
        }
        Strip {
            objectName: "expertFriends"
            names: view.logic ? view.logic.friendNames : []
            cardWidth: 120
            cardHeight: 50
        }
        ThemedText {
            objectName: "expertFriendsActivitiesTitle"
            textStyle: Theme.titleMedium
            text: "Friends Activities(" + (view.logic ? view.logic.friendsActivityNames.length : 0)
                  + ")"
        }
        Strip {
            objectName: "expertFriendsActivities"
            names: view.logic ? view.logic.friendsActivityNames : []
        }
    }
}
