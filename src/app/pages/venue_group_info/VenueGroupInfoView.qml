import QtQuick
import QtQuick.Window
import Marovine

// The venue's logo and name, the member count, the members and the waiting web guests, the
// photos shared in the room, and leaving (after a confirmation). A member's row opens the member's
// profile; a photo opens the viewer over all of them.
Rectangle {
    id: view
    objectName: "venueGroupInfoView"
    property VenueGroupInfoLogic logic
    signal closeRequested
    color: Theme.pageBackground

    readonly property string status: logic ? logic.status : "invalid"

    Connections {
        target: view.logic
        function onCloseRequested() { view.closeRequested() }
    }

    ThemedText {
        objectName: "venueGroupStatus"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 32)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        visible: view.status === "notFound" || view.status === "invalid" || view.status === "error"
        text: view.status === "invalid" ? "Invalid commercial presence id"
            : view.status === "error" ? (view.logic ? view.logic.errorText : "")
            : Tr.t("commercialProfileNotFound")
    }
    ProgressRing {
        objectName: "venueGroupLoading"
        anchors.centerIn: parent
        width: 36
        height: 36
        visible: view.status === "loading"
    }

    Flickable {
        id: scroller
        objectName: "venueGroupScroller"
        anchors.fill: parent
        visible: view.status === "ready"
        contentHeight: column.height + 32
        clip: true

        Column {
            id: column
            y: 16
            width: scroller.width
            spacing: 10

            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 96
                height: 96
                radius: 24
                color: Theme.surfaceContainerHighest
                clip: true
                CheckedImage {
                    id: logo
                    anchors.fill: parent
                    url: view.logic ? view.logic.logoUrl : ""
                    sourceSize.width: DisplayImageDecode.pixels(logo, 96)
                    sourceSize.height: DisplayImageDecode.pixels(logo, 96)
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    visible: status === Image.Ready
                }
                Icon {
                    anchors.centerIn: parent
                    visible: logo.status !== Image.Ready
                    codePoint: 0xea12
                    size: 48
                    color: Theme.onSurfaceVariant
                }
            }
            ThemedText {
                objectName: "venueGroupName"
                width: parent.width - 32
                x: 16
                horizontalAlignment: Text.AlignHCenter
                text: view.logic ? view.logic.venueName : ""
                textStyle: Theme.titleLarge
                font.bold: true
                elide: Text.ElideRight
            }
            ThemedText {
                objectName: "venueGroupMemberCount"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: Tr.args("storeGroupInfoMemberCount", [view.logic ? view.logic.memberCount : 0])
                color: Theme.onSurfaceVariant
            }

            ThemedText {
                x: 16
                text: Tr.t("storeGroupInfoMembersTitle")
                textStyle: Theme.titleMedium
            }
            ThemedText {
                x: 16
                visible: !view.logic || view.logic.memberCount === 0
                text: Tr.t("storeGroupInfoEmptyMembers")
                color: Theme.onSurfaceVariant
            }
            Repeater {
                model: view.logic ? view.logic.members : []
                delegate: PersonRow {
                    objectName: "venueGroupMember_" + modelData.uid
                    x: 16
                    width: column.width - 32
                    name: modelData.known ? (modelData.name !== "" ? modelData.name : Tr.t("searchNoNickname")) : modelData.name
                    photoUrl: modelData.photoUrl
                    TapHandler {
                        enabled: modelData.known
                        onTapped: view.logic.openMember(modelData.uid)
                    }
                }
            }
            Repeater {
                model: view.logic ? view.logic.pendingGuests : []
                delegate: PersonRow {
                    objectName: "venueGroupGuest_" + index
                    x: 16
                    width: column.width - 32
                    name: modelData.name !== "" ? modelData.name : Tr.t("searchNoNickname")
                    photoUrl: modelData.photoUrl
                    decodePixels: DisplayImageDecode.pixelsForDpr(42, Screen.devicePixelRatio)
                    note: Tr.t("storeGroupInfoPendingGuest")
                }
            }

            // Refused to a viewer outside the room: no heading, no misleading empty text.
            ThemedText {
                x: 16
                visible: view.logic && !view.logic.refused
                text: Tr.t("storeGroupInfoMediaTitle")
                textStyle: Theme.titleMedium
            }
            ThemedText {
                objectName: "venueGroupNoMedia"
                x: 16
                visible: view.logic && !view.logic.refused && view.logic.mediaUrls.length === 0
                text: Tr.t("storeGroupInfoEmptyMedia")
                color: Theme.onSurfaceVariant
            }
            Grid {
                x: 16
                columns: 3
                spacing: 4
                readonly property real tile: (column.width - 32 - 8) / 3
                Repeater {
                    model: view.logic ? view.logic.mediaUrls : []
                    delegate: Rectangle {
                        objectName: "venueGroupPhoto_" + index
                        width: parent.tile
                        height: parent.tile
                        radius: 8
                        clip: true
                        color: Theme.surfaceContainerHigh
                        CheckedImage {
                            id: tilePhoto
                            anchors.fill: parent
                            url: modelData
                            sourceSize.width: DisplayImageDecode.pixels(tilePhoto, 200)
                            sourceSize.height: DisplayImageDecode.pixels(tilePhoto, 200)
                            fillMode: Image.PreserveAspectCrop
                            asynchronous: true
                        }
                        TapHandler {
                            onTapped: view.logic.openMedia(index)
                        }
                    }
                }
            }

            Rectangle {
                objectName: "venueGroupLeave"
                x: 16
                width: column.width - 32
                height: 44
                radius: 22
                color: "transparent"
                border.color: Theme.error
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    Icon {
                        codePoint: 0xe9ba
                        size: 20
                        color: Theme.error
                    }
                    ThemedText {
                        text: Tr.t("storeGroupInfoLeave")
                        color: Theme.error
                    }
                }
                TapHandler {
                    onTapped: if (view.logic) view.logic.requestLeave()
                }
            }
        }
    }
}
