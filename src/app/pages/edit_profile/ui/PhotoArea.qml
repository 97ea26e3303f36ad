import QtQuick
import Marovine

// The photo area at the top of the editor: a carousel of the five albums, each a grid of six
// tiles around the cover, then the hint, the album dots and the albums and preview buttons. A tap
// in the area that no tile or button takes ends the rearranging.
Column {
    id: area
    objectName: "photoArea"
    property EditProfileLogic logic: null
    property EditProfileMember member: null
    readonly property EditProfileState editorState: logic ? logic.editorState : null
    // Set while the carousel moves itself, so that the move is not taken as the member's.
    property bool programmaticPageMove: false
    property int lastPage: -1
    property bool followPending: false

    spacing: 12

    TapHandler {
        // Passive: taps that tiles and buttons take reach it too.
        onTapped: if (area.editorState && area.editorState.photoJiggleMode) area.logic.disablePhotoJiggleMode()
    }

    function jumpTo(page) {
        area.programmaticPageMove = true
        carousel.positionViewAtIndex(page, ListView.Beginning)
        area.lastPage = page
        area.programmaticPageMove = false
    }
    function shownPage() {
        return Math.max(0, Math.min(4, Math.round(carousel.contentX / Math.max(1, carousel.width))))
    }
    // The member's active album wins over the page shown whenever the record changes. The page
    // shown is read from the carousel itself, not from what was last noted, so that nothing that
    // moved the carousel behind the area's back goes unnoticed.
    function followRecord() {
        if (!area.member || !area.editorState) return
        // The member's own move and the carousel's own animation come first; a record that came
        // meanwhile is followed once they are over.
        if (pageMove.running || carousel.moving) {
            area.followPending = true
            return
        }
        area.followPending = false
        const a = area.member.activeScheme
        area.programmaticPageMove = true
        area.editorState.currentSchemeIndex = a
        area.programmaticPageMove = false
        if (area.shownPage() !== a) area.jumpTo(a)
        else area.lastPage = a
    }
    Component.onCompleted: Qt.callLater(area.followRecord)
    Connections {
        target: area.member
        function onChanged() { Qt.callLater(area.followRecord) }
    }
    Connections {
        target: area.editorState
        // An album chosen elsewhere (the albums sheet): the carousel goes there.
        function onCurrentSchemeIndexChanged() {
            const v = area.editorState.currentSchemeIndex
            if (area.programmaticPageMove || v === area.lastPage) return
            area.programmaticPageMove = true
            pageMove.to = v * carousel.width
            pageMove.restart()
        }
    }
    NumberAnimation {
        id: settle
        target: carousel
        property: "contentX"
        duration: 250
        easing.type: Easing.OutCubic
    }
    NumberAnimation {
        id: pageMove
        target: carousel
        property: "contentX"
        duration: 450
        easing.type: Easing.OutCubic
        onFinished: {
            area.lastPage = area.shownPage()
            area.programmaticPageMove = false
            if (area.followPending) Qt.callLater(area.followRecord)
        }
    }

    ListView {
        id: carousel
        objectName: "photoCarousel"
        width: area.width
        height: area.width
        orientation: ListView.Horizontal
        boundsBehavior: Flickable.StopAtBounds
        cacheBuffer: width * 2
        interactive: !(area.editorState && area.editorState.photoJiggleMode)
        // Five pages whatever the record: a new record refills the pages in place instead of
        // handing the list a new model, which would put it back on its first page.
        model: 5
        // A release settles on the nearest page; its speed alone never turns a page, so the flick
        // that follows a quick release is cut short too.
        function settleOnNearestPage() {
            cancelFlick()
            settle.to = area.shownPage() * width
            settle.restart()
        }
        onDragEnded: settleOnNearestPage()
        onMovementEnded: if (area.followPending) Qt.callLater(area.followRecord)
        // A page placed before the carousel had its width is placed again once it has one.
        onWidthChanged: Qt.callLater(area.followRecord)
        onFlickStarted: settleOnNearestPage()
        // The member's page: taken as soon as the middle between two pages is crossed.
        onContentXChanged: {
            if (area.programmaticPageMove || width <= 0) return
            const page = Math.max(0, Math.min(4, Math.round(contentX / width)))
            if (page === area.lastPage || !(dragging || flicking)) return
            area.lastPage = page
            area.logic.pageSwiped(page)
        }
        delegate: Item {
            id: albumPage
            required property int index
            readonly property var photos: area.member && area.member.schemes[index]
                                          ? area.member.schemes[index] : []
            objectName: "schemePage_" + index
            width: carousel.width
            height: carousel.height
            readonly property real cell: (width - 8 - 2 * 4) / 3

            Repeater {
                // The cover spans two by two; the lifestyle slots run clockwise from its top right.
                model: [
                    { slot: 0, col: 0, row: 0, span: 2 },
                    { slot: 1, col: 2, row: 0, span: 1 },
                    { slot: 2, col: 2, row: 1, span: 1 },
                    { slot: 3, col: 2, row: 2, span: 1 },
                    { slot: 4, col: 1, row: 2, span: 1 },
                    { slot: 5, col: 0, row: 2, span: 1 }
                ]
                delegate: PhotoSlot {
                    required property var modelData
                    objectName: "photoSlot_" + albumPage.index + "_" + modelData.slot
                    x: 4 + modelData.col * (albumPage.cell + 4)
                    y: 4 + modelData.row * (albumPage.cell + 4)
                    width: modelData.span * albumPage.cell + (modelData.span - 1) * 4
                    height: width
                    index: modelData.slot
                    url: albumPage.photos[modelData.slot] || ""
                    verified: area.member !== null && url !== ""
                              && area.member.verifiedImages.indexOf(url) >= 0
                    isLoading: area.editorState !== null
                               && area.editorState.loadingCount >= 0
                               && area.editorState.isLoading(albumPage.index, modelData.slot)
                    isJiggling: area.editorState !== null && area.editorState.photoJiggleMode
                    onOpenPicker: area.logic.openPhotoPicker(area.member, index, albumPage.photos)
                    onEnterJiggleMode: area.logic.enablePhotoJiggleMode()
                    onExitJiggleMode: area.logic.disablePhotoJiggleMode()
                    onDeleteTapped: area.logic.confirmPhotoDeletion(index)
                    onDropped: from => area.logic.dropPhoto(from, index)
                }
            }
        }
    }
    ThemedText {
        objectName: "photoAreaHint"
        width: area.width - 32
        x: 16
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textStyle: Theme.bodySmall
        color: Theme.withOpacity(Theme.onSurface, 0.6)
        text: Tr.t("previewProfileHint")
    }
    Row {
        objectName: "albumIndicator"
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 5
        Repeater {
            model: 5
            delegate: Rectangle {
                required property int index
                objectName: "albumDot_" + index
                width: 4
                height: 4
                radius: 4
                color: Theme.onSurface
                scale: area.editorState && area.editorState.currentSchemeIndex === index ? 1.5 : 1.0
                Behavior on scale { NumberAnimation { duration: 200 } }
            }
        }
    }
    Row {
        x: 16
        width: area.width - 32
        spacing: 12
        Repeater {
            model: [
                { name: "myPhotoAlbumButton", icon: 0xE3B6, key: "myPhotoAlbum" },
                { name: "previewProfileButton", icon: 0xE8F4, key: "previewProfile" }
            ]
            delegate: Rectangle {
                required property var modelData
                required property int index
                objectName: modelData.name
                width: (area.width - 32 - 12) / 2
                height: 40
                radius: 20
                color: Theme.filledButtonBackground
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        codePoint: modelData.icon
                        size: 18
                        color: Theme.filledButtonForeground
                    }
                    ThemedText {
                        anchors.verticalCenter: parent.verticalCenter
                        textStyle: Theme.labelLarge
                        color: Theme.filledButtonForeground
                        text: Tr.t(modelData.key)
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: index === 0 ? area.logic.openAlbumsSheet(area.member)
                                          : area.logic.openPreview(area.member)
                }
            }
        }
    }
}
