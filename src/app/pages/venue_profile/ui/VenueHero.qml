import QtQuick
import Marovine

// The venue's hero: its photos as a pager that swipes by hand and slides on the controller's beat
// (400 ms), the store symbol when there is no photo, and over the bottom the venue's name, facts,
// follower statistics and slide dots. `fade` (1 open, 0 collapsed) fades the text out as the hero
// collapses under the app bar; nearly faded, it takes no taps.
Item {
    id: hero
    property VenueProfileLogic logic
    property real fade: 1
    readonly property var urls: logic ? logic.heroUrls : []
    clip: true

    Rectangle {
        anchors.fill: parent
        color: Theme.surface
        visible: hero.urls.length === 0
        Icon {
            anchors.centerIn: parent
            codePoint: 0xea12
            size: 88
            color: Theme.onSurfaceVariant
        }
    }
    ListView {
        id: pager
        objectName: "venueHeroPager"
        anchors.fill: parent
        // A new list of photos starts again from the first.
        model: hero.urls
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        highlightMoveDuration: 400
        highlightMoveVelocity: -1
        boundsBehavior: Flickable.StopAtBounds
        interactive: hero.urls.length > 1
        // Follows the controller's beat; a swipe tells the controller where it settled.
        Component.onCompleted: if (hero.logic) currentIndex = hero.logic.heroIndex
        onCurrentIndexChanged: if (hero.logic && currentIndex >= 0) hero.logic.heroIndex = currentIndex
        delegate: Rectangle {
            required property string modelData
            required property int index
            objectName: "venueHeroSlide_" + index
            width: pager.width
            height: pager.height
            color: Theme.surfaceContainerHighest
            CheckedImage {
                id: photo
                anchors.fill: parent
                url: modelData
                sourceSize.width: DisplayImageDecode.carouselWidth(hero, pager.width)
                fillMode: Image.PreserveAspectCrop
                smooth: true
                asynchronous: true
                visible: status === Image.Ready
            }
            Rectangle {
                anchors.fill: parent
                color: Theme.surface
                visible: photo.status === Image.Error || photo.refused
                Icon {
                    anchors.centerIn: parent
                    codePoint: 0xea12
                    size: 88
                    color: Theme.onSurfaceVariant
                }
            }
        }
    }
    Connections {
        target: hero.logic
        function onHeroIndexChanged() {
            if (pager.currentIndex !== hero.logic.heroIndex) pager.currentIndex = hero.logic.heroIndex
        }
    }
    // The page's colour rises from the bottom to 70 % of the height, so the text reads on any photo.
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.3; color: "transparent" }
            GradientStop { position: 1.0; color: Theme.surface }
        }
    }

    Column {
        id: facts
        objectName: "venueHeroFacts"
        x: 16
        width: parent.width - 32
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 14
        spacing: 4
        opacity: hero.fade
        enabled: hero.fade >= 0.05

        ThemedText {
            objectName: "venueTitle"
            width: parent.width
            text: hero.logic ? hero.logic.title : ""
            textStyle: Theme.headlineSmall
            font.bold: true
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
        }
        Repeater {
            model: hero.logic ? [hero.logic.foundedText, hero.logic.headquartersText, hero.logic.address] : []
            delegate: ThemedText {
                required property string modelData
                required property int index
                width: facts.width
                visible: modelData !== ""
                text: index === 2 && modelData !== "" ? Tr.args("commercialProfileAddressLineTemplate", [modelData]) : modelData
                color: Theme.onSurfaceVariant
                maximumLineCount: index === 2 ? 2 : 1
                wrapMode: Text.Wrap
                elide: Text.ElideRight
            }
        }
        VenueFollowerStats {
            width: parent.width
            logic: hero.logic
            topPadding: 6
        }
        Row {
            objectName: "venueHeroDots"
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8
            visible: hero.urls.length > 1
            topPadding: 6
            Repeater {
                model: hero.urls.length
                delegate: Rectangle {
                    required property int index
                    width: 6
                    height: 6
                    radius: 3
                    color: Theme.onSurface
                    opacity: index === pager.currentIndex ? 1 : 0.4
                    scale: index === pager.currentIndex ? 1.5 : 1
                    Behavior on scale { NumberAnimation { duration: 200 } }
                }
            }
        }
    }
}
