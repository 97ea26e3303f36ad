import QtQuick
import Marovine

// One followed venue: its logo with the country flag, its name, its address (else headquarters)
// and its follower count, or a chevron when it has neither followers nor people chatting.
Item {
    id: row
    // id, displayName, subtitle, countryCode, logoUrl, showsCount, followerCount
    property var place: ({})
    signal opened

    implicitHeight: 56 + 2 * 6
    height: implicitHeight

    TapHandler {
        onTapped: row.opened()
    }
    Item {
        id: logoBox
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 56
        height: 56
        VenueLogo {
            size: 56
            url: row.place.logoUrl || ""
        }
        HometownCircleFlag {
            objectName: "placeFlag"
            visible: (row.place.countryCode || "") !== ""
            isoCode: row.place.countryCode || ""
            size: 18
            x: 56 - width + 3
            y: 56 - height + 3
        }
    }
    Column {
        anchors.left: logoBox.right
        anchors.leftMargin: 16
        anchors.right: trailing.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        ThemedText {
            objectName: "placeName"
            width: parent.width
            text: row.place.displayName || ""
            textStyle: Theme.titleSmall
            font.weight: Font.Bold
            maximumLineCount: 1
            elide: Text.ElideRight
        }
        ThemedText {
            objectName: "placeSubtitle"
            width: parent.width
            visible: text !== ""
            text: row.place.subtitle || ""
            color: Theme.onSurfaceVariant
            maximumLineCount: 1
            elide: Text.ElideRight
        }
    }
    Item {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: row.place.showsCount ? countColumn.implicitWidth : chevron.width
        height: row.place.showsCount ? countColumn.implicitHeight : chevron.height
        Column {
            id: countColumn
            visible: !!row.place.showsCount
            ThemedText {
                objectName: "placeFollowerCount"
                anchors.right: parent.right
                text: String(row.place.followerCount || 0)
                textStyle: Theme.labelLarge
            }
            ThemedText {
                anchors.right: parent.right
                text: Tr.t("profileStatFollowers")
                textStyle: Theme.labelSmall
                color: Theme.onSurfaceVariant
            }
        }
        Icon {
            id: chevron
            objectName: "placeChevron"
            visible: !row.place.showsCount
            codePoint: 0xe5cc
            color: Theme.onSurfaceVariant
        }
    }
}
