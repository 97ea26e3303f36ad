import QtQuick
import QtQuick.Controls.Basic
import Marovine

// The member's own profile as others see it: the photo carousel with the name, the chips and the
// location, then the about sections; a share button in the corner and a floating capsule with the
// editor and the drawer, which slides away while the member scrolls back up.
Item {
    id: view
    objectName: "profileView"
    property ProfileLogic logic: null
    readonly property var member: logic ? logic.member : ({})
    readonly property var photos: logic ? logic.photos : []
    // Room for the navigation dock, which floats over the tab's lower edge.
    property real dockInset: 96

    ThemedText {
        objectName: "profileSignedOut"
        anchors.centerIn: parent
        visible: view.logic !== null && !view.logic.signedIn
        text: "用户未登录"
    }

    ProgressRing {
        objectName: "profileLoading"
        anchors.centerIn: parent
        visible: view.logic !== null && view.logic.signedIn && !view.logic.loaded
    }

    Flickable {
        id: scroll
        objectName: "profileScroll"
        anchors.fill: parent
        visible: view.logic !== null && view.logic.signedIn && view.logic.loaded
        contentHeight: content.height + view.dockInset
        boundsBehavior: Flickable.StopAtBounds
        property real lastY: 0
        onContentYChanged: {
            if (moving && view.logic)
                view.logic.onProfileScroll(contentY - lastY)
            lastY = contentY
        }

        Column {
            id: content
            width: scroll.width

            // The carousel, 3 : 4.
            Item {
                id: carousel
                objectName: "profileCarousel"
                width: parent.width
                height: width * 4 / 3

                Rectangle {
                    anchors.fill: parent
                    visible: view.photos.length === 0
                    color: Theme.surface
                }
                ListView {
                    id: pager
                    objectName: "profilePhotoPager"
                    anchors.fill: parent
                    orientation: ListView.Horizontal
                    snapMode: ListView.SnapOneItem
                    highlightRangeMode: ListView.StrictlyEnforceRange
                    highlightMoveDuration: 0
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    // A count, not the list: a record with as many photos refills the pages in
                    // place instead of handing the pager a new model, which would put it back on
                    // its first page.
                    model: view.photos.length
                    delegate: CheckedImage {
                        required property int index
                        width: pager.width
                        height: pager.height
                        url: view.photos[index] || ""
                        sourceSize.width: DisplayImageDecode.carouselWidth(pager, pager.width)
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                        smooth: true
                    }
                    // Only the member's own turning is a new page: a new model puts the pager on
                    // its first page behind the member's back, and the page is taken back below.
                    onCurrentIndexChanged: if (view.logic && moving && currentIndex >= 0)
                                               view.logic.heroIndex = currentIndex
                    onMovementEnded: if (view.logic && currentIndex >= 0)
                                         view.logic.heroIndex = currentIndex
                    // The pager goes to the controller's page whenever the record or the page
                    // changes otherwise: a reset after an edit brings it back to the cover, and a
                    // new count of photos keeps the page the member was on.
                    function followHero() {
                        if (!view.logic || moving) return
                        const page = view.logic.heroIndex
                        if (page < 0 || page >= count || currentIndex === page) return
                        currentIndex = page
                        positionViewAtIndex(page, ListView.Beginning)
                    }
                    Connections {
                        target: view.logic
                        function onHeroIndexChanged() { pager.followHero() }
                        function onMemberChanged() { Qt.callLater(pager.followHero) }
                    }
                }
                Rectangle {
                    anchors.fill: parent
                    gradient: Gradient {
                        GradientStop { position: 0.3; color: Theme.withOpacity(Theme.surface, 0) }
                        GradientStop { position: 1.0; color: Theme.surface }
                    }
                }

                Column {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    anchors.bottomMargin: 5

                    Row {
                        spacing: 8
                        width: parent.width
                        ThemedText {
                            id: name
                            objectName: "profileName"
                            width: Math.min(implicitWidth, parent.width - (verified.visible ? 36 : 0))
                            textStyle: Theme.headlineLarge
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            text: view.member.username || ""
                            TextShadow {
                                of: name
                                blurRadius: 4
                                offsetY: 1
                                strength: 0.25
                            }
                        }
                        Icon {
                            id: verified
                            objectName: "profileVerified"
                            anchors.verticalCenter: name.verticalCenter
                            visible: view.member.verified === true
                            codePoint: 0xEF76
                            size: 28
                            color: name.color
                            // The name's shadow, under the mark too.
                            SoftShadow {
                                z: -1
                                anchors.fill: parent
                                anchors.topMargin: 1
                                anchors.bottomMargin: -1
                                sigma: 4 * 0.57735 + 0.5
                                opacity: 0.25
                                Icon {
                                    anchors.fill: parent
                                    codePoint: verified.codePoint
                                    size: verified.size
                                    color: "black"
                                }
                            }
                        }
                    }
                    Item { width: 1; height: 4 }
                    Row {
                        objectName: "profileChips"
                        spacing: 8
                        GenderChip {
                            objectName: "profileGender"
                            gender: view.member.gender || ""
                            age: view.member.age || 0
                        }
                        ZodiacChip {
                            visible: shown
                            sign: view.member.constellation || ""
                        }
                        MBTIChip {
                            objectName: "profileMbti"
                            visible: shown
                            mbti: view.member.mbti || ""
                        }
                    }
                    Item { width: 1; height: 8 }
                    ProfileConnectionStats {
                        objectName: "profileStats"
                        width: parent.width
                        uid: view.member.uid || ""
                    }
                    ThemedText {
                        objectName: "profileLocation"
                        visible: text.length > 0
                        topPadding: 10
                        textStyle: Theme.labelSmall
                        text: view.member.location || ""
                    }
                    Item { width: 1; height: 18 }
                    Row {
                        objectName: "profileDots"
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 5
                        Repeater {
                            model: view.photos.length
                            delegate: Rectangle {
                                required property int index
                                width: 4
                                height: 4
                                radius: 2
                                color: Theme.onSurface
                                scale: view.logic && view.logic.heroIndex === index ? 1.5 : 1.0
                                Behavior on scale {
                                    enabled: Decorations.mayRun
                                    NumberAnimation { duration: 200 }
                                }
                            }
                        }
                    }
                }
            }

            // The about sections; their gaps stay whether or not they have rows.
            Column {
                objectName: "profileAbout"
                x: 16
                width: parent.width - 32
                topPadding: 24
                bottomPadding: 24
                Repeater {
                    model: view.logic ? view.logic.sections : []
                    delegate: Column {
                        id: section
                        required property var modelData
                        required property int index
                        width: parent.width
                        ThemedText {
                            objectName: "profileSection_" + section.modelData.title
                            visible: section.modelData.rows.length > 0
                            textStyle: Theme.titleMedium
                            text: Tr.t(section.modelData.title)
                        }
                        Item { width: 1; height: 15 }
                        Column {
                            width: parent.width
                            spacing: 20
                            Repeater {
                                model: section.modelData.rows
                                delegate: InfoChipset {
                                    required property var modelData
                                    objectName: "profileRow_" + modelData.key
                                    width: parent.width
                                    codePoint: modelData.icon
                                    texts: modelData.texts
                                }
                            }
                        }
                        Item { width: 1; height: section.index < 2 ? 32 : 0 }
                    }
                }
            }
        }
    }

    // Share, in the top corner.
    Rectangle {
        objectName: "profileShare"
        visible: scroll.visible
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 8
        width: 44
        height: 44
        radius: 22
        color: Theme.withOpacity(Theme.surface, 0.7)
        Icon {
            anchors.centerIn: parent
            codePoint: 0xE80D
            color: Theme.onSurface
        }
        MouseArea {
            id: shareArea
            anchors.fill: parent
            hoverEnabled: true
            onClicked: view.logic.share()
        }
        ToolTip.visible: shareArea.containsMouse
        ToolTip.text: Tr.t("profileShareTooltip")
        Accessible.role: Accessible.Button
        Accessible.name: Tr.t("profileShareTooltip")
    }

    // The floating capsule: the editor above the drawer.
    Rectangle {
        id: capsule
        objectName: "profileActions"
        visible: scroll.visible
        anchors.right: parent.right
        anchors.rightMargin: 16
        y: parent.height - view.dockInset - 8 - height
           + (view.logic && view.logic.actionsVisible ? 0 : 2 * height)
        Behavior on y {
            enabled: Decorations.mayRun
            NumberAnimation { duration: 250; easing.type: Easing.OutCubic }
        }
        width: actions.width + 12
        height: actions.height + 12
        radius: 48
        color: "transparent"
        // Frosted: what scrolls beneath, blurred, under the tint.
        BackdropBlur {
            objectName: "profileActionsBlur"
            anchors.fill: parent
            backdrop: scroll
            sigma: 3
            radius: capsule.radius
        }
        Rectangle {
            anchors.fill: parent
            radius: capsule.radius
            color: Theme.withOpacity(Theme.inverseSurface, 0.2)
        }
        Column {
            id: actions
            anchors.centerIn: parent
            spacing: 6
            Repeater {
                model: [{ key: "edit", icon: 0xE3C9 }, { key: "drawer", icon: 0xE8B8 }]
                delegate: Rectangle {
                    required property var modelData
                    objectName: "profileAction_" + modelData.key
                    width: 44
                    height: 44
                    radius: 22
                    color: Theme.primary
                    Icon {
                        anchors.centerIn: parent
                        codePoint: parent.modelData.icon
                        color: Theme.onPrimary
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: parent.modelData.key === "edit" ? view.logic.openEditor()
                                                                   : view.logic.openDrawer()
                    }
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.key
                }
            }
        }
    }
}
