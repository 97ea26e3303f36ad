import QtQuick
import Marovine

// One row of the participants or requests tab: a venue, a member, a web guest or an open request.
// Who sees which trailing control is the controller's decision ("trailing").
Item {
    id: row
    required property string key
    required property string kind
    required property string refId
    required property string title
    required property string subtitle
    required property string photoUrl
    required property string trailing
    required property bool large
    signal removeRequested
    signal acceptRequested
    signal inviteRequested
    // A venue's row opens the venue's page.
    signal venueRequested

    objectName: "detailRow_" + key
    implicitHeight: Math.max(58, texts.implicitHeight + 16)

    TapHandler {
        enabled: row.kind === "venue"
        onTapped: row.venueRequested()
    }

    Item {
        id: picture
        x: 16
        width: 46
        height: 42
        anchors.verticalCenter: parent.verticalCenter
        RoundPhoto {
            visible: row.kind !== "venue"
            url: row.photoUrl
        }
        Rectangle {
            visible: row.kind === "venue"
            width: 42
            height: 42
            radius: 21
            color: "transparent"
            border.color: Theme.onSurface
            Icon {
                anchors.centerIn: parent
                codePoint: 0xEA12
                color: Theme.onSurface
            }
        }
    }
    Column {
        id: texts
        anchors.left: picture.right
        anchors.leftMargin: 12
        anchors.right: trailingSlot.left
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        ThemedText {
            objectName: "detailRowTitle_" + row.key
            width: parent.width
            textStyle: row.kind === "venue" && !row.large ? Theme.labelSmall : Theme.titleSmall
            elide: Text.ElideRight
            text: row.title
        }
        ThemedText {
            visible: row.subtitle !== ""
            width: parent.width
            textStyle: Theme.bodySmall
            color: Theme.onSurfaceVariant
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            text: row.subtitle
        }
    }
    Item {
        id: trailingSlot
        width: 80
        height: parent.height
        anchors.right: parent.right
        anchors.rightMargin: 8
        ThemedText {
            anchors.centerIn: parent
            visible: row.trailing === "host" || row.trailing === "sponsor" || row.trailing === "joined"
            textStyle: row.large ? Theme.labelMedium : Theme.labelSmall
            color: row.trailing === "joined" ? Theme.onSurfaceVariant : Theme.onSurface
            text: row.trailing === "host" ? Tr.t("host")
                  : row.trailing === "joined" ? Tr.t("joined")
                  : Tr.t("activityCommercialPresenceSponsor")
        }
        SheetTextButton {
            objectName: "detailRowAction_" + row.key
            anchors.centerIn: parent
            visible: row.trailing === "remove" || row.trailing === "accept" || row.trailing === "invite"
            text: row.trailing === "accept" ? Tr.t("accept")
                  : row.trailing === "invite" ? Tr.t("invite") : Tr.t("remove")
            onClicked: row.trailing === "accept" ? row.acceptRequested()
                       : row.trailing === "invite" ? row.inviteRequested() : row.removeRequested()
        }
    }
}
