import QtQuick
import Marovine

// The profile's photo hero: the member's photos side by side (swiped), the surface colour when
// there are none, a gradient into the page, and over the bottom the name, chips, counters with
// the connect button, the place, the last-online line and one dot per photo. The overlay fades
// as the hero collapses (`collapse`, 0 open to 1 collapsed).
Item {
    id: hero
    property UserInfoLogic logic
    property real collapse: 0
    // The counters row, given by the page.
    default property alias statsRow: stats.data

    readonly property var photos: logic ? logic.photos : []
    readonly property int page: logic ? logic.state.carouselPage : 0
    readonly property real overlayOpacity: Math.max(0, Math.min(1, 1 - easeOut(Math.max(0, Math.min(1, collapse)))))
    clip: true

    function easeOut(t) { return 1 - (1 - t) * (1 - t) }

    Rectangle {
        anchors.fill: parent
        color: Theme.surface
        visible: hero.photos.length === 0
    }
    ListView {
        id: pager
        objectName: "profileHeroPager"
        anchors.fill: parent
        visible: hero.photos.length > 0
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        boundsBehavior: Flickable.StopAtBounds
        model: hero.photos
        currentIndex: hero.page
        onCurrentIndexChanged: if (hero.logic && currentIndex >= 0) hero.logic.state.carouselPage = currentIndex
        delegate: CheckedImage {
            required property string modelData
            width: pager.width
            height: pager.height
            url: modelData
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            smooth: true
            sourceSize.width: Math.min(4096, pager.width * 1.28 * Screen.devicePixelRatio)
        }
    }
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.3; color: "transparent" }
            GradientStop { position: 1.0; color: Theme.surface }
        }
    }
    Column {
        id: overlay
        objectName: "profileHeroOverlay"
        x: 16
        width: parent.width - 32
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        spacing: 8
        opacity: hero.overlayOpacity
        enabled: opacity >= 0.05

        Row {
            width: parent.width
            spacing: 6
            RaisedText {
                id: name
                objectName: "profileName"
                width: Math.min(implicitWidth, parent.width - (verifiedBadge.visible ? 34 : 0))
                text: hero.logic ? hero.logic.username : ""
                textStyle: Theme.headlineLarge
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Icon {
                id: verifiedBadge
                objectName: "profileVerified"
                anchors.verticalCenter: name.verticalCenter
                visible: hero.logic !== null && hero.logic.verified
                codePoint: 0xEF76
                size: 28
                color: Theme.onSurface
            }
        }
        Flow {
            width: parent.width
            spacing: 6
            GenderChip {
                gender: hero.logic ? hero.logic.gender : ""
                age: hero.logic ? hero.logic.age : 0
            }
            ZodiacChip { sign: hero.logic ? hero.logic.constellation : "" }
            MBTIChip {
                visible: hero.logic !== null && hero.logic.mbti !== ""
                mbti: hero.logic ? hero.logic.mbti : ""
            }
        }
        Item {
            id: stats
            width: parent.width
            height: childrenRect.height
        }
        ThemedText {
            objectName: "profileLocation"
            width: parent.width
            visible: text !== ""
            text: hero.logic ? hero.logic.location : ""
            textStyle: Theme.labelSmall
            elide: Text.ElideRight
        }
        ThemedText {
            objectName: "profileLastOnline"
            width: parent.width
            text: hero.logic ? hero.logic.lastOnlineText : ""
            textStyle: Theme.labelSmall
            color: Theme.onSurfaceVariant
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 6
            visible: hero.photos.length > 0
            Repeater {
                model: hero.photos.length
                delegate: Rectangle {
                    required property int index
                    width: 4
                    height: 4
                    radius: 2
                    color: Theme.onSurface
                    scale: index === hero.page ? 1.5 : 1.0
                    Behavior on scale { NumberAnimation { duration: 200 } }
                }
            }
        }
    }
}
