import QtQuick
import Marovine

// A member's name card: the photos as pages (3:4) with the QR code of the profile link on a
// frosted strip at their foot, the name with the verified mark and the chips under them, the
// page dots, and the share targets. The member's own card lies over the picture that is kept in
// file storage (the page's photo, the name and the chips; no code), which it hides.
Column {
    id: dialog
    objectName: "personNameCardDialog"
    property ShareSheetLogic sheet
    property PersonNameCardLogic card
    readonly property real w: width - 48

    width: parent ? parent.width : 352
    padding: 24
    topPadding: 0
    bottomPadding: 0
    spacing: 10

    // The surface fades in from the foot to 70 % of the height.
    component SurfaceFade: Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.3; color: Theme.withOpacity(Theme.surface, 0) }
            GradientStop { position: 1.0; color: Theme.surface }
        }
    }

    // The name with the verified mark, a divider and the chips.
    component Basics: Column {
        x: 16
        width: parent.width - 32
        topPadding: 12
        bottomPadding: 16
        Row {
            width: parent.width
            spacing: 8
            ThemedText {
                objectName: "nameCardName"
                width: Math.min(implicitWidth, parent.width - (verifiedMark.visible ? 36 : 0))
                textStyle: Theme.titleLarge
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                maximumLineCount: 1
                text: dialog.card ? dialog.card.username : ""
            }
            Icon {
                id: verifiedMark
                objectName: "nameCardVerified"
                anchors.verticalCenter: parent.verticalCenter
                visible: dialog.card ? dialog.card.verified : false
                codePoint: 0xEF76  // verified
                size: 28
                color: Theme.onSurface
            }
        }
        Item {
            width: 1
            height: 12
            visible: chipFlow.count > 0
        }
        Rectangle {
            width: parent.width
            height: 1
            visible: chipFlow.count > 0
            color: Theme.withOpacity(Theme.outlineVariant, 0.45)
        }
        Item {
            width: 1
            height: 12
            visible: chipFlow.count > 0
        }
        Flow {
            width: parent.width
            spacing: 6
            Repeater {
                id: chipFlow
                model: dialog.card ? dialog.card.chips : []
                delegate: Rectangle {
                    required property var modelData
                    objectName: "nameCardChip"
                    height: chipRow.height + 10
                    width: chipRow.width + 16
                    radius: height / 2
                    color: Theme.onSurface
                    Behavior on color { ColorAnimation { duration: 200 } }
                    Row {
                        id: chipRow
                        anchors.centerIn: parent
                        spacing: 4
                        Icon {
                            anchors.verticalCenter: parent.verticalCenter
                            codePoint: modelData.symbol
                            family: modelData.family
                            size: 14
                            color: Theme.surface
                        }
                        ThemedText {
                            anchors.verticalCenter: parent.verticalCenter
                            textStyle: Theme.labelMedium
                            font.weight: Font.Medium
                            color: Theme.surface
                            text: modelData.label
                        }
                    }
                }
            }
        }
    }

    Item {
        width: dialog.w
        height: visibleCard.height

        // The kept picture's card: the page's photo alone under the fade, and the basics. It keeps
        // the photo it shows while the next one loads.
        Loader {
            active: dialog.card !== null && dialog.card.ownCard
            width: parent.width
            sourceComponent: Rectangle {
                id: shotCard
                objectName: "nameCardShot"
                width: dialog.w
                height: shotPhoto.height + shotBasics.height
                radius: 20
                color: Theme.surface
                clip: true
                Component.onCompleted: dialog.card.shotArea = shotCard
                Item {
                    id: shotPhoto
                    width: parent.width
                    height: width / 0.75
                    readonly property string url: dialog.card ? dialog.card.shotPhotoUrl : ""
                    Image {
                        id: shown
                        anchors.fill: parent
                        fillMode: Image.PreserveAspectCrop
                        sourceSize.width: Math.round(parent.width * 2)
                        smooth: true
                    }
                    CheckedImage {
                        id: next
                        anchors.fill: parent
                        visible: false
                        url: shotPhoto.url
                        fillMode: Image.PreserveAspectCrop
                        sourceSize.width: Math.round(parent.width * 2)
                        asynchronous: true
                        smooth: true
                        onStatusChanged: {
                            if (status === Image.Ready) {
                                shown.source = source
                                dialog.card.shotPhotoSettled(shotPhoto.url, true)
                            } else if (status === Image.Error) {
                                dialog.card.shotPhotoSettled(shotPhoto.url, false)
                            }
                        }
                        // A refused address settles as a failed load: the card goes on without it.
                        onRefusedChanged: if (refused) dialog.card.shotPhotoSettled(shotPhoto.url, false)
                        Component.onCompleted: if (status === Image.Ready) {
                            shown.source = source
                            dialog.card.shotPhotoSettled(shotPhoto.url, true)
                        }
                    }
                    SurfaceFade {}
                }
                Basics {
                    id: shotBasics
                    anchors.top: shotPhoto.bottom
                }
            }
        }

        // The card's raised look.
        SoftShadow {
            y: 2
            width: visibleCard.width
            height: visibleCard.height
            sigma: 4
            opacity: 0.3
            Rectangle {
                anchors.fill: parent
                radius: 20
                color: Theme.shadow
            }
        }

        Rectangle {
            id: visibleCard
            objectName: "nameCard"
            width: dialog.w
            height: photoArea.height + basics.height
            radius: 20
            color: Theme.surface
            clip: true

            Item {
                id: photoArea
                width: parent.width
                height: width / 0.75
                // The photos under their fade: what the strip blurs.
                Item {
                    id: photoLayers
                    anchors.fill: parent
                    ListView {
                        id: pager
                        objectName: "nameCardPager"
                        anchors.fill: parent
                        orientation: ListView.Horizontal
                        snapMode: ListView.SnapOneItem
                        highlightRangeMode: ListView.StrictlyEnforceRange
                        boundsBehavior: Flickable.StopAtBounds
                        model: dialog.card ? dialog.card.photos : []
                        delegate: CheckedImage {
                            required property string modelData
                            width: pager.width
                            height: pager.height
                            url: modelData
                            fillMode: Image.PreserveAspectCrop
                            sourceSize.width: Math.round(pager.width * 2)
                            asynchronous: true
                            smooth: true
                        }
                        // The pager reports pages once it stands on the card's page: the first page it
                        // takes as it is built is no turn of the member's.
                        property bool synced: false
                        onCurrentIndexChanged: if (dialog.card && synced) dialog.card.setCurrentPage(currentIndex)
                        Component.onCompleted: {
                            if (dialog.card && count > 0 && currentIndex !== dialog.card.currentPage) {
                                positionViewAtIndex(dialog.card.currentPage, ListView.Beginning)
                                currentIndex = dialog.card.currentPage
                            }
                            synced = true
                        }
                        Connections {
                            target: dialog.card
                            function onCurrentPageChanged() {
                                if (pager.currentIndex !== dialog.card.currentPage)
                                    pager.positionViewAtIndex(dialog.card.currentPage, ListView.Beginning)
                                pager.currentIndex = dialog.card.currentPage
                            }
                        }
                    }
                    SurfaceFade {}
                }
                // The frosted strip with the code, its top corners rounded: the photo behind it
                // blurred, under a veil.
                Item {
                    id: strip
                    objectName: "nameCardStrip"
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: parent.bottom
                    width: 176
                    height: 176
                    clip: true
                    // The code must stand out from whatever photo lies behind: a faint veil over a
                    // dark photo left a dark code on a dark ground that no scanner reads. So the
                    // veil is mostly the surface colour, still showing the blurred photo; in a dark
                    // scheme, where the on-surface code would be lighter than its ground (which
                    // scanners do not read either), it is a plate of the on-surface colour and the
                    // code takes the surface colour.
                    readonly property bool codeOnPlate:
                        Theme.onSurface.hslLightness > Theme.surface.hslLightness
                    BackdropBlur {
                        objectName: "nameCardStripBlur"
                        width: parent.width
                        height: parent.height + 20
                        backdrop: photoLayers
                        sigma: 3
                        radius: 20
                    }
                    Rectangle {
                        width: parent.width
                        height: parent.height + 20
                        radius: 20
                        color: parent.codeOnPlate ? Theme.withOpacity(Theme.onSurface, 0.92)
                                                  : Theme.withOpacity(Theme.surface, 0.8)
                    }
                    QrCode {
                        objectName: "nameCardQr"
                        x: 4
                        y: 4
                        width: 168
                        height: 168
                        margin: 10
                        text: dialog.sheet ? dialog.sheet.link : ""
                        color: parent.codeOnPlate ? Theme.surface : Theme.onSurface
                    }
                }
            }
            Basics {
                id: basics
                anchors.top: photoArea.bottom
            }
            // The card's rounded corners over the photos, in the dialog's own colour.
            CornerMask {
                anchors.fill: parent
                radius: 20
                color: Theme.surfaceContainerHigh
            }
        }
    }
    // The page dots.
    Row {
        objectName: "nameCardDots"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: dialog.card ? dialog.card.photos.length >= 2 : false
        Repeater {
            model: dialog.card ? dialog.card.photos.length : 0
            delegate: Item {
                required property int index
                readonly property bool active: dialog.card && index === dialog.card.currentPage
                width: dot.width + 6
                height: 6
                Rectangle {
                    id: dot
                    objectName: "nameCardDot"
                    x: 3
                    width: parent.active ? 12 : 6
                    height: 6
                    radius: 3
                    color: Theme.withOpacity(Theme.onSurface, parent.active ? 0.92 : 0.38)
                    Behavior on width { NumberAnimation { duration: 200 } }
                }
            }
        }
    }
    Item { width: 1; height: 6 }
    ShareTargetsRow {
        width: dialog.w
        sheet: dialog.sheet
        captureArea: visibleCard
    }
}
