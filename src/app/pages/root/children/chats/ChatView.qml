import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Marovine

// The chat tab: the brand title and the five sub-tabs under one header, and the selected
// sub-tab's body below it.
Item {
    id: view
    objectName: "chatView"
    property ChatLogic logic: null
    readonly property var labels: ["chats", "inbox", "friends", "storesTab", "activityScheduleTab"]

    Connections {
        target: RootLogic
        function onChatSubTabChanged() {
            if (view.logic) view.logic.subTab = RootLogic.chatSubTab
        }
    }

    Rectangle {
        id: header
        width: parent.width
        height: 104
        color: Theme.surface
        z: 1

        ThemedText {
            objectName: "chatBrandTitle"
            x: 16
            y: 12
            text: "Marovine"
            textStyle: Theme.titleLarge
            font.weight: Font.Bold
            Accessible.name: "Marovine"
        }

        Row {
            id: tabBar
            objectName: "chatSubTabs"
            x: 4
            anchors.bottom: parent.bottom
            height: 48
            Repeater {
                model: view.labels
                delegate: Item {
                    objectName: "chatSubTab" + index
                    required property int index
                    required property string modelData
                    readonly property bool selected: view.logic && view.logic.subTab === index
                    width: label.implicitWidth + 24
                    height: tabBar.height
                    Row {
                        anchors.centerIn: parent
                        spacing: 4
                        ThemedText {
                            id: label
                            text: Tr.t(modelData)
                            textStyle: Theme.titleSmall
                            color: parent.parent.selected ? Theme.onSurface : Theme.onSurfaceVariant
                        }
                        Rectangle {
                            objectName: "inboxCount"
                            visible: index === 1 && view.logic && view.logic.subTab !== 1
                                     && view.logic.inboxCount > 0
                            width: 17
                            height: 17
                            radius: 10
                            color: "#F44336"
                            anchors.verticalCenter: label.verticalCenter
                            Text {
                                anchors.centerIn: parent
                                text: view.logic ? String(view.logic.inboxCount) : ""
                                textFormat: Text.PlainText
                                color: "white"
                                font.pixelSize: 10
                            }
                        }
                    }
                    Rectangle {
                        visible: parent.selected
                        width: 6
                        height: 6
                        radius: 3
                        color: Theme.onSurface
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: 4
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: if (view.logic) view.logic.subTab = index
                    }
                }
            }
        }
    }

    StackLayout {
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        currentIndex: view.logic ? view.logic.subTab : 0

        ChatsList {
            objectName: "chatsList"
            logic: view.logic
        }
        InboxView {
            objectName: "chatInbox"
        }
        Item {}
        Item {}
        Item {}
    }
}
