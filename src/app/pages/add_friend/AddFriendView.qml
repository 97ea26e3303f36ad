import QtQuick
import Marovine

// The member's ID, the scanner, the member's own QR card, the hint and the share button, in one
// centred column 60 px in from both sides.
Item {
    id: view
    objectName: "addFriendView"
    property AddFriendLogic logic: null

    Flickable {
        id: scroller
        anchors.fill: parent
        contentHeight: column.height + 48
        clip: true

        Column {
            id: column
            x: 60
            y: 24
            width: Math.max(0, scroller.width - 120)
            spacing: 20

            ThemedText {
                objectName: "addFriendPublicId"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                textStyle: Theme.titleMedium
                text: view.logic ? view.logic.publicIdLine : ""
            }
            ScanSquare {
                objectName: "addFriendScanner"
                width: parent.width
                height: width
                active: view.logic !== null && view.logic.scannerActive
                hasCamera: view.logic !== null && view.logic.hasCamera
                onPictureRequested: view.logic.scanPicture()
                onCameraRequested: view.logic.scanWithCamera()
            }
            // The member's own card; what it holds carries the member's connect token.
            BrandedShareQrCard {
                objectName: "addFriendCard"
                anchors.horizontalCenter: parent.horizontalCenter
                side: Math.min(parent.width, 260)
                link: view.logic ? view.logic.cardData : ""
                title: view.logic ? view.logic.cardTitle : ""
                caption: "Scan to add me"
                coverUrl: view.logic ? view.logic.coverPhoto : ""
                icon: view.logic ? view.logic.cardIcon : 0
            }
            ThemedText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textStyle: Theme.bodyMedium
                color: Theme.onSurfaceVariant
                text: Tr.t("addFriendScanTip")
            }
            Rectangle {
                id: share
                objectName: "addFriendShare"
                width: parent.width
                height: 48
                radius: 24
                color: Theme.filledButtonBackground
                Accessible.role: Accessible.Button
                Accessible.name: shareLabel.text
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        codePoint: 0xE80D
                        size: 20
                        color: Theme.filledButtonForeground
                    }
                    ThemedText {
                        id: shareLabel
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, share.width - 64)
                        elide: Text.ElideRight
                        textStyle: Theme.labelLarge
                        color: Theme.filledButtonForeground
                        text: Tr.t("shareProfileLink")
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: if (view.logic) view.logic.shareProfileLink()
                }
            }
        }
    }
}
