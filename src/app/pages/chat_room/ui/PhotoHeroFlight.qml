import QtQuick
import QtQuick.Templates as T
import Marovine

// A tapped picture flying from its bubble to where the viewer shows it whole, over everything
// (the viewer included, which opens at once underneath): the picture grows from the bubble's
// cell into the window's middle at its own shape, and is gone once it has landed. It flies the
// bubble's own decoded copy, so nothing loads for it. Made by the bubble for one flight; when
// the desktop asks for less motion nothing flies.
Item {
    id: flight
    objectName: "photoHeroFlight"
    parent: T.Overlay.overlay
    anchors.fill: parent
    property rect fromRect: Qt.rect(0, 0, 0, 0)
    property rect toRect: Qt.rect(0, 0, 0, 0)
    property real progress: 0
    signal landed

    // `image` is the bubble's picture; `aspect` its width over height (0: unknown).
    function launch(image, aspect) {
        fromRect = image.mapToItem(flight, 0, 0, image.width, image.height)
        const shape = aspect > 0 ? aspect
                                 : (image.implicitHeight > 0 ? image.implicitWidth / image.implicitHeight : 1)
        let w = flight.width
        let h = w / shape
        if (h > flight.height) {
            h = flight.height
            w = h * shape
        }
        toRect = Qt.rect((flight.width - w) / 2, (flight.height - h) / 2, w, h)
        shuttle.sourceSize = image.sourceSize
        shuttle.source = image.source
        flying.restart()
    }

    Image {
        id: shuttle
        objectName: "photoHeroShuttle"
        readonly property real e: flight.progress
        x: flight.fromRect.x + (flight.toRect.x - flight.fromRect.x) * e
        y: flight.fromRect.y + (flight.toRect.y - flight.fromRect.y) * e
        width: flight.fromRect.width + (flight.toRect.width - flight.fromRect.width) * e
        height: flight.fromRect.height + (flight.toRect.height - flight.fromRect.height) * e
        fillMode: Image.PreserveAspectCrop
        smooth: true
        clip: true
    }
    NumberAnimation {
        id: flying
        target: flight
        property: "progress"
        from: 0
        to: 1
        duration: 300
        easing.type: Easing.OutCubic
        onFinished: flight.landed()
    }
}
