import QtQuick
import QtQuick.Controls.Basic
import Marovine

// The body runs under the app bar, which blurs what lies beneath it.
Item {
    id: view
    objectName: "activityPreviewView"
    property ActivityPreviewLogic logic: null
    readonly property string status: logic ? logic.status : "loading"
    signal backRequested

    Item {
        id: body
        anchors.fill: parent

        BusyIndicator {
            objectName: "activityPreviewLoading"
            anchors.centerIn: parent
            visible: view.status === "loading"
            running: Decorations.mayRun && visible
        }
        // Made only on a failure: the card copies its report for support as soon as it exists.
        Loader {
            anchors.centerIn: parent
            active: view.status === "error"
            sourceComponent: ErrorReportCard {
                objectName: "activityPreviewError"
                error: view.logic ? view.logic.errorText : ""
            }
        }
        ThemedText {
            objectName: "activityPreviewEmpty"
            anchors.centerIn: parent
            visible: view.status === "empty"
            color: Theme.onSurfaceVariant
            text: Tr.t("noActivitiesCurrently")
        }
        // One page per published invitation; the member cannot swipe, so the newest stays.
        ListView {
            id: pages
            objectName: "activityPreviewPages"
            anchors.fill: parent
            visible: view.status === "ready"
            interactive: false
            orientation: ListView.Horizontal
            model: view.status === "ready" ? view.logic.pageCount : 0
            delegate: ExploreInvitationCard {
                width: pages.width
                height: pages.height
                hostUid: view.logic.card.hostUid
                hostName: view.logic.card.hostName
                hostPhoto: view.logic.card.hostPhoto
                backgroundPhotos: view.logic.card.backgroundPhotos
                hostVerified: view.logic.card.hostVerified
                hostGender: view.logic.card.hostGender
                hostAge: view.logic.card.hostAge
                hostConstellation: view.logic.card.hostConstellation
                hostMbti: view.logic.card.hostMbti
                mutualPhotos: view.logic.card.mutualPhotos
                mutualCount: view.logic.card.mutualCount
                invitations: view.logic.card.invitations
                // The member's own record, read already.
                hostState: "ready"
                hostError: null
                logic: view.logic.explore
            }
        }
    }

    Item {
        id: appBar
        objectName: "activityPreviewAppBar"
        width: parent.width
        height: 56

        // The blur of what lies beneath: drawn at a sixth of its size and stretched back with
        // bilinear filtering, a bell of sigma 3 without a shader (as GlassRoundFab does).
        ShaderEffectSource {
            anchors.fill: parent
            sourceItem: body
            sourceRect: Qt.rect(0, 0, appBar.width, appBar.height)
            smooth: true
            textureSize: Qt.size(Math.max(1, Math.round(width / 6)),
                                 Math.max(1, Math.round(height / 6)))
        }
        Rectangle {
            anchors.fill: parent
            color: Theme.withOpacity(Theme.appBarBackground, 0.55)
        }
        MouseArea {
            objectName: "activityPreviewBack"
            width: 48
            height: 48
            x: 4
            anchors.verticalCenter: parent.verticalCenter
            Accessible.role: Accessible.Button
            onClicked: view.backRequested()
            Icon {
                anchors.centerIn: parent
                codePoint: 0xE5C4
                size: 24
                color: Theme.appBarIconColor
            }
        }
        ThemedText {
            x: 56
            anchors.verticalCenter: parent.verticalCenter
            width: album.x - x - 8
            elide: Text.ElideRight
            textStyle: Theme.titleLarge
            text: Tr.t("previewProfile")
        }
        Rectangle {
            id: album
            objectName: "activityPreviewAlbum"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: albumRow.implicitWidth + 24
            height: 40
            radius: 20
            color: albumTap.pressed ? Theme.withOpacity(Theme.primary, 0.12) : "transparent"
            Accessible.role: Accessible.Button
            Accessible.name: albumLabel.text
            Row {
                id: albumRow
                anchors.centerIn: parent
                spacing: 8
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    codePoint: 0xE3B6  // collections
                    size: 18
                    color: Theme.primary
                }
                ThemedText {
                    id: albumLabel
                    anchors.verticalCenter: parent.verticalCenter
                    textStyle: Theme.labelLarge
                    color: Theme.primary
                    text: "MY ALBUM"
                }
            }
            TapHandler {
                id: albumTap
                onTapped: if (view.logic) view.logic.openAlbumChooser()
            }
        }
    }
}
