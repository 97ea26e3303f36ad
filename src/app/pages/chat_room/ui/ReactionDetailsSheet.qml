import QtQuick
import Marovine

// Who reacted to a message: a tab with everyone and one per emoji (in the order they first came
// in), a row per member (the member first) with their photo and name. The member's own row says
// it can be taken away; tapping it does so, and the sheet stays while others have reacted. The
// sheet follows the message while it is open and closes when the last reaction goes. It takes
// its share of the window's height whatever it lists; the rows scroll within it.
Item {
    id: sheet
    objectName: "reactionDetailsSheet"
    property ChatRoomActions actions: null
    property string messageId: ""
    property real heightRatio: 0.55
    property var details: ({})
    // [{uid, name, photo, emoji, mine}], the member first.
    readonly property var people: details.people || []
    readonly property var emojis: details.emojis || []
    // "" for everyone, else the emoji of the chosen tab (everyone again once nobody has it).
    property string chosen: ""
    readonly property string shown: emojis.indexOf(chosen) >= 0 ? chosen : ""
    // Less the sheet frame's drag handle.
    implicitHeight: Math.max(0, Window.height * heightRatio - 48)

    function refresh() { details = actions ? actions.reactionDetails(messageId) : ({}) }
    onActionsChanged: refresh()
    onMessageIdChanged: refresh()
    Connections {
        target: sheet.actions
        function onReactionsChanged(id) {
            if (id !== sheet.messageId) return
            sheet.refresh()
            if (sheet.people.length === 0) sheet.OverlayEntry.close()
        }
        function onReactionPeopleChanged(id) {
            if (id === sheet.messageId) sheet.refresh()
        }
    }

    Column {
        id: column
        width: parent.width

        // One row of tabs, aligned to the start; many emojis scroll sideways rather than wrap.
        ListView {
            objectName: "reactionTabs"
            width: parent.width
            height: 36
            orientation: ListView.Horizontal
            leftMargin: 16
            rightMargin: 16
            spacing: 8
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: [""].concat(sheet.emojis)
            delegate: Rectangle {
                required property string modelData
                objectName: "reactionTab_" + modelData
                readonly property int count: modelData === "" ? sheet.people.length
                    : sheet.people.filter(p => p.emoji === modelData).length
                width: tabLabel.implicitWidth + 24
                height: 36
                radius: 18
                color: sheet.shown === modelData ? Theme.secondaryContainer : "transparent"
                border.color: Theme.outlineVariant
                ThemedText {
                    id: tabLabel
                    anchors.centerIn: parent
                    text: (parent.modelData === "" ? Tr.t("reactionsAll") : parent.modelData)
                          + " " + parent.count
                    color: sheet.shown === parent.modelData ? Theme.onSecondaryContainer
                                                            : Theme.onSurface
                }
                TapHandler { onTapped: sheet.chosen = parent.modelData }
            }
        }
        Item { width: 1; height: 8 }
    }
    ListView {
        objectName: "reactionPeople"
        anchors.top: column.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: sheet.people.filter(p => sheet.shown === "" || p.emoji === sheet.shown)
        delegate: Item {
            required property var modelData
            objectName: modelData.mine ? "ownReaction" : "reactionPerson_" + modelData.uid
            width: ListView.view.width
            height: 56
            Rectangle {
                id: avatar
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                width: 40; height: 40; radius: 20
                color: Theme.surfaceContainerHighest
                ThemedText {
                    anchors.centerIn: parent
                    visible: parent.parent.modelData.photo === ""
                    // "·" stands for a member without a name.
                    text: parent.parent.modelData.name === "·"
                          ? "·" : Theme.initialOf(parent.parent.modelData.name)
                    color: Theme.onSurface
                }
                PersonNetworkPhoto {
                    objectName: "reactionPhoto"
                    visible: parent.parent.modelData.photo !== ""
                    side: 40
                    photoUrl: parent.parent.modelData.photo
                }
            }
            Column {
                anchors.left: avatar.right
                anchors.leftMargin: 12
                anchors.right: emoji.left
                anchors.verticalCenter: parent.verticalCenter
                ThemedText {
                    width: parent.width
                    text: parent.parent.modelData.name
                    // A name in a right-to-left script stays by the avatar, not by the emoji.
                    horizontalAlignment: Text.AlignLeft
                    elide: Text.ElideRight
                }
                ThemedText {
                    visible: parent.parent.modelData.mine
                    text: Tr.t("removeYourReaction")
                    textStyle: Theme.bodySmall
                    color: Theme.onSurfaceVariant
                }
            }
            Text {
                id: emoji
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: parent.modelData.emoji
                font.pixelSize: 22
                color: Theme.onSurface
                textFormat: Text.PlainText
            }
            TapHandler {
                enabled: parent.modelData.mine
                onTapped: sheet.actions.toggleReaction(sheet.messageId, parent.modelData.emoji)
            }
        }
    }
}
