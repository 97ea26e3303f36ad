import QtQuick
import QtQuick.Controls.Basic
import Marovine

// One of the member's friend edges: the person's photo and name, the chips of the groups the
// member put them in, and the remove-follower button (for a follower) and the new-activity bell.
// A row that does not belong under the selected chip takes no space.
Item {
    id: row
    objectName: "friendRow_" + uid
    required property string edgeId
    required property string uid
    required property string username
    required property string photoUrl
    required property var chips
    required property bool shown
    required property bool personLoaded
    required property bool followsMember
    required property bool memberFollows
    required property bool follow
    required property bool refused
    required property bool bellBusy
    required property bool removing
    required property string initial
    required property string personError
    signal opened()
    signal menuRequested()
    signal bellPressed()
    signal removeFollowerPressed()

    visible: shown

    component RowButton: Item {
        id: button
        property int codePoint: 0
        property bool busy: false
        property string tooltip: ""
        signal pressed
        width: 40
        height: 40
        enabled: !busy
        Accessible.role: Accessible.Button
        Accessible.name: tooltip
        Icon {
            anchors.centerIn: parent
            visible: !button.busy
            codePoint: button.codePoint
            size: 24
            color: Theme.onSurfaceVariant
        }
        ProgressRing {
            anchors.centerIn: parent
            visible: button.busy
            width: 16
            height: 16
            strokeWidth: 2
        }
        TapHandler { onTapped: button.pressed() }
        HoverHandler { id: hover }
        ToolTip.visible: hover.hovered && tooltip !== ""
        ToolTip.delay: 800
        ToolTip.text: tooltip
    }
    implicitHeight: !shown ? 0 : personError !== "" ? failure.implicitHeight + 16
                                                     : Math.max(72, column.implicitHeight + 20)

    // The person could not be read: the shared card in place of the row.
    Loader {
        id: failure
        objectName: "friendRowError"
        active: row.personError !== ""
        anchors.centerIn: parent
        sourceComponent: ErrorReportCard {
            compact: true
            error: row.personError
        }
    }

    Rectangle {
        anchors.fill: parent
        color: area.pressed ? Theme.surfaceContainerHigh : "transparent"
    }
    MouseArea {
        id: area
        visible: row.personError === ""
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        pressAndHoldInterval: 500
        onClicked: mouse => mouse.button === Qt.RightButton ? row.menuRequested() : row.opened()
        onPressAndHold: row.menuRequested()
    }

    Rectangle {
        id: face
        visible: row.personError === ""
        x: 16
        width: 56
        height: 56
        radius: 28
        anchors.verticalCenter: parent.verticalCenter
        color: Theme.surface
        ThemedText {
            anchors.centerIn: parent
            visible: photo.status !== Image.Ready && photo.status !== Image.Loading
            text: row.initial
            textStyle: Theme.titleMedium
            color: Theme.primary
        }
        BusyIndicator {
            anchors.centerIn: parent
            width: 28
            height: 28
            visible: !row.personLoaded
            running: Decorations.mayRun && visible
        }
    }
    CheckedImage {
        id: photo
        anchors.fill: face
        url: row.photoUrl
        sourceSize: Qt.size(112, 112)
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        opacity: 0
        onStatusChanged: if (status === Image.Ready) circle.refresh()
    }
    CirclePicture {
        id: circle
        anchors.fill: face
        source: photo
        visible: photo.status === Image.Ready && row.personError === ""
    }

    Column {
        id: column
        visible: row.personError === ""
        anchors.left: face.right
        anchors.leftMargin: 12
        anchors.right: actions.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        ThemedText {
            width: parent.width
            text: row.username
            textStyle: Theme.titleMedium
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Flow {
            width: parent.width
            spacing: 8
            Repeater {
                model: row.chips
                delegate: Rectangle {
                    required property var modelData
                    width: chipText.implicitWidth + 16
                    height: chipText.implicitHeight + 6
                    radius: 20
                    color: modelData.selected ? Theme.primary : Theme.secondaryContainer
                    ThemedText {
                        id: chipText
                        anchors.centerIn: parent
                        text: modelData.label
                        textStyle: Theme.labelSmall
                        color: modelData.selected ? Theme.onPrimary : Theme.onSecondaryContainer
                    }
                }
            }
        }
    }

    Row {
        id: actions
        visible: row.personError === ""
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        RowButton {
            objectName: "removeFollower"
            visible: row.followsMember
            codePoint: 0xF08C
            busy: row.removing
            tooltip: Tr.t("removeFollowerAlertHeading")
            onPressed: row.removeFollowerPressed()
        }
        RowButton {
            objectName: "friendBell"
            codePoint: row.refused ? 0xE7F6 : 0xE7F5
            busy: row.bellBusy
            // The bell stays pressable: its pause only shows the ring.
            enabled: true
            onPressed: row.bellPressed()
        }
    }
}
