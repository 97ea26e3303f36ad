import QtQuick
import Marovine

// The hero box: the solid colour, the paged slideshow or the surface, under a gradient from the
// surface (bottom) to transparent at 70 % of its height. The gradient takes no touches.
Item {
    id: hero
    objectName: "landingHero"
    property LandingLogic logic: null
    readonly property bool solid: logic !== null && logic.backgroundMode === "solid"
    readonly property bool paged: logic !== null && !solid && logic.paged

    Rectangle {
        anchors.fill: parent
        color: hero.solid ? LandingBackgroundPalette.colorAt(hero.logic.solidColorIndex) : Theme.surface
    }
    // A changed list builds a new view, which starts at the first page.
    Loader {
        id: slides
        anchors.fill: parent
        active: hero.paged
        property string identity: hero.logic ? hero.logic.slideshowUrls.join("|") : ""
        onIdentityChanged: if (active) { active = false; active = Qt.binding(() => hero.paged) }
        sourceComponent: ListView {
            objectName: "landingSlides"
            orientation: ListView.Horizontal
            snapMode: ListView.SnapOneItem
            highlightRangeMode: ListView.StrictlyEnforceRange
            highlightMoveDuration: 400
            highlightMoveVelocity: -1
            boundsBehavior: Flickable.StopAtBounds
            interactive: count > 1
            model: hero.logic.slideshowUrls
            currentIndex: hero.logic.currentPage
            onCurrentIndexChanged: if (hero.logic) hero.logic.currentPage = currentIndex
            delegate: Image {
                required property string modelData
                width: ListView.view.width
                height: ListView.view.height
                source: modelData
                fillMode: Image.PreserveAspectCrop
                smooth: true
                mipmap: true
                asynchronous: true
                sourceSize.width: DisplayImageDecode.carouselWidth(hero, hero.width)
            }
        }
    }
    // Over the surface colour itself the gradient would only show its banding.
    Rectangle {
        anchors.fill: parent
        visible: hero.paged || hero.solid
        gradient: Gradient {
            GradientStop { position: 0.3; color: Theme.withOpacity(Theme.surface, 0) }
            GradientStop { position: 1.0; color: Theme.surface }
        }
    }
}
