import QtQuick
import QtQuick.Controls.Basic as Basic
import Marovine

// Where a member starts an invitation: icons and venues chosen in the matrix (one tab at a time,
// swiped or switched), shown in the carousel; a name; create.
Rectangle {
    id: sheet
    objectName: "createInvitationSheet"
    property InvitationsLogic tabLogic
    readonly property CreateInvitationSheetLogic logic: sheetLogic
    color: Theme.pageBackground

    CreateInvitationSheetLogic {
        id: sheetLogic
        tabLogic: sheet.tabLogic
        reduceMotion: Theme.reduceMotion
        onDone: sheet.OverlayEntry.close(true)
        onShowRequested: (identity) => carousel.jumpToKey(identity)
        onVenueAdded: (id) => Qt.callLater(() => matrix.reveal(id))
    }

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 48
        clip: true
        Column {
            id: column
            x: 16
            y: 24
            width: parent.width - 32
            spacing: 16

            ThemedText {
                width: parent.width
                text: Tr.t("portrayYourInvitationWithIcons")
                textStyle: Theme.titleLarge
                wrapMode: Text.Wrap
            }
            DescribeIconCarousel {
                id: carousel
                objectName: "createCarousel"
                width: parent.width
                height: 220
                items: sheetLogic.playlist
                mainTag: sheetLogic.mainTag
                pageColor: sheet.color
                onItemTapped: (index) => sheetLogic.setIndicatorIndex(index)
                // While dragged the strip follows at once; once settled it slides into place.
                onScrolled: (index) => sheetLogic.setIndicatorIndex(index, true)
                onSettled: (index) => sheetLogic.setIndicatorIndex(index, false)
                onInteractionChanged: (down) => sheetLogic.setHeld(down)
            }
            DescribeIconCarouselIndicator {
                id: indicator
                objectName: "createIndicator"
                width: parent.width
                visible: sheetLogic.playlist.length > 0
                items: sheetLogic.playlist
                mainTag: sheetLogic.mainTag
                currentIndex: sheetLogic.indicatorIndex
                scrubbing: sheetLogic.indicatorScrubbing
                onPicked: (index) => sheetLogic.pickIndicator(index)
                onHeld: (down) => sheetLogic.setHeld(down)
            }
            Item {
                id: tabSwitch
                objectName: "createTabSwitch"
                width: parent.width
                height: 44
                readonly property real half: width / 2
                Rectangle {
                    anchors.fill: parent
                    radius: height / 2
                    color: Theme.surfaceContainerHigh
                }
                Rectangle {
                    objectName: "createTabThumb"
                    readonly property bool dragged: sheetLogic.thumbDragLeft >= 0
                    y: 3
                    height: parent.height - 6
                    width: tabSwitch.half - 6
                    x: dragged ? sheetLogic.thumbDragLeft : sheetLogic.tab * tabSwitch.half + 3
                    radius: height / 2
                    color: Theme.surface
                    // It slides to rest, and follows a drag without delay.
                    Behavior on x {
                        enabled: !thumbDrag.active
                        NumberAnimation { duration: 300; easing.type: Easing.OutQuad }
                    }
                }
                DragHandler {
                    id: thumbDrag
                    objectName: "createTabDrag"
                    target: null
                    xAxis.enabled: true
                    yAxis.enabled: false
                    onCentroidChanged: if (active) sheetLogic.dragThumb(centroid.position.x, tabSwitch.width)
                    onActiveChanged: if (!active) sheetLogic.endThumbDrag()
                }
                Repeater {
                    model: [Tr.t("activities"), Tr.t("venuesTab")]
                    delegate: ThemedText {
                        required property string modelData
                        required property int index
                        objectName: "createTab_" + index
                        x: index * tabSwitch.half
                        width: tabSwitch.half
                        height: tabSwitch.height
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        text: modelData
                        font.weight: sheetLogic.shownTab === index ? Font.Bold : Font.Medium
                        color: sheetLogic.shownTab === index ? Theme.onSurface : Theme.onSurfaceVariant
                        Behavior on color { ColorAnimation { duration: 300 } }
                        TapHandler { onTapped: sheetLogic.tab = index }
                    }
                }
            }
            DescribeIconMatrix {
                id: matrix
                objectName: "createMatrix"
                width: parent.width
                tab: sheetLogic.tab === 0 ? "activities" : "venues"
                selectedIcons: sheetLogic.selectedIcons
                savedVenues: sheetLogic.savedVenues
                selectedVenues: sheetLogic.selectedVenues
                slotBadges: true
                function reveal(key) {
                    carousel.jumpToKey(key)
                    sheetLogic.setIndicatorIndex(sheetLogic.indexOf(key))
                }
                onIconTapped: (tag) => {
                    if (sheetLogic.tapIcon(tag)) Qt.callLater(() => reveal(tag))
                }
                onVenueTapped: (id) => {
                    if (sheetLogic.tapVenue(id)) Qt.callLater(() => reveal(id))
                }
                onVenueRemoveRequested: (id) => sheetLogic.requestRemoveSavedVenue(id)
                onAddVenueRequested: sheetLogic.requestAddVenue()
                DragHandler {
                    target: null
                    xAxis.enabled: true
                    yAxis.enabled: false
                    property real lastX: 0
                    onActiveChanged: {
                        if (active) lastX = centroid.position.x
                        else sheetLogic.matrixDragEnded(centroid.velocity.x)
                    }
                    onCentroidChanged: {
                        if (!active) return
                        sheetLogic.matrixDragMoved(centroid.position.x - lastX)
                        lastX = centroid.position.x
                    }
                }
            }
            ThemedText { text: Tr.t("giveYourInvitationAName"); textStyle: Theme.titleSmall }
            SheetField {
                id: nameField
                objectName: "createNameField"
                width: parent.width
                // Characters as a reader counts them: a flag or an emoji with its skin tone is one.
                validator: GraphemeLimit { id: nameLimit; maximum: sheetLogic.nameMaxLength }
                text: sheet.tabLogic ? sheet.tabLogic.name : ""
                onTextEdited: sheet.tabLogic.name = text
            }
            Item {
                width: parent.width
                height: counter.implicitHeight
                ThemedText {
                    objectName: "createNameError"
                    visible: sheetLogic.nameError !== ""
                    text: sheetLogic.nameError
                    textStyle: Theme.bodySmall
                    color: Theme.error
                }
                ThemedText {
                    id: counter
                    anchors.right: parent.right
                    objectName: "createNameCounter"
                    text: nameLimit.count(nameField.text) + "/" + nameLimit.maximum
                    textStyle: Theme.bodySmall
                    color: Theme.onSurfaceVariant
                }
            }
            ThemedText {
                text: Tr.t("suggestDescriptiveIconToUs")
                font.underline: true
                color: Theme.onSurfaceVariant
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                SheetTextButton {
                    objectName: "createCancel"
                    text: Tr.t("cancel")
                    onClicked: sheetLogic.cancel()
                }
                Rectangle {
                    objectName: "createSubmit"
                    width: createLabel.implicitWidth + 40
                    height: 40
                    radius: 20
                    color: Theme.primary
                    ThemedText {
                        id: createLabel
                        anchors.centerIn: parent
                        text: Tr.t("create")
                        color: Theme.onPrimary
                        textStyle: Theme.labelLarge
                    }
                    MouseArea { anchors.fill: parent; onClicked: sheetLogic.requestCreate() }
                }
            }
        }
    }
}
