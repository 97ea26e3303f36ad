import QtQuick
import Marovine

// One venue as a card: its logo with the country's flag, its name, where it is, and following it.
Rectangle {
    id: row
    objectName: "storeRow_" + venue.id
    property var venue: ({})
    property bool following: false
    signal followRequested
    signal openRequested

    height: 76
    radius: 12
    color: Theme.cardColor

    MouseArea {
        anchors.fill: parent
        onClicked: row.openRequested()
    }
    VenueLogo {
        id: logo
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        size: 48
        url: row.venue.logoUrl || ""
    }
    CountryFlag {
        anchors.right: logo.right
        anchors.bottom: logo.bottom
        anchors.rightMargin: -2
        anchors.bottomMargin: -2
        width: 18
        height: 18
        visible: (row.venue.countryCode || "") !== ""
        code: row.venue.countryCode || ""
    }
    Column {
        anchors.left: logo.right
        anchors.leftMargin: 12
        anchors.right: action.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        ThemedText {
            width: parent.width
            elide: Text.ElideRight
            maximumLineCount: 1
            textStyle: Theme.titleSmall
            font.weight: Font.DemiBold
            text: row.venue.name || ""
        }
        ThemedText {
            width: parent.width
            elide: Text.ElideRight
            wrapMode: Text.Wrap
            maximumLineCount: 2
            textStyle: Theme.bodySmall
            color: Theme.onSurfaceVariant
            text: row.venue.subtitle || ""
        }
    }
    Item {
        id: action
        objectName: "storeRowAction_" + (row.venue.id || "")
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: label.implicitWidth + 24
        height: 36
        ThemedText {
            id: label
            anchors.centerIn: parent
            textStyle: Theme.labelLarge
            color: row.following ? Theme.onSurfaceVariant : Theme.primary
            text: Tr.t(row.following ? "storeAlreadyFollowing" : "followUserAction")
        }
        MouseArea {
            anchors.fill: parent
            enabled: !row.following
            onClicked: row.followRequested()
        }
    }
}
