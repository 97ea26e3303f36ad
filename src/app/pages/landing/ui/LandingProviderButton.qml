import QtQuick
import Marovine

// A provider's sign-in button: its mark tinted with the on-surface colour (the two-layer mark's
// inner layer with the surface colour, or the surface container colour in dark mode). While its
// flow runs, the button is highlighted and takes no taps. A provider that this installation does
// not offer is shown faded; a tap says so.
ShadowButton {
    id: button
    property url source
    property url innerSource
    property real iconSize: 24
    property real nudge: 0
    property bool busy: false
    property bool available: true

    width: parent.width
    opacity: available ? 1 : 0.45
    highlighted: busy
    foreground: Theme.onSurface
    leading: Component {
        Item {
            width: 24
            height: 24
            TintedSvg {
                objectName: "providerMark"
                x: (parent.width - width) / 2 + button.nudge
                anchors.verticalCenter: parent.verticalCenter
                width: button.iconSize
                height: button.iconSize
                source: button.source
                // On the highlighted fill the mark takes the fill's own foreground, or it vanishes.
                color: button.highlighted ? Theme.onPrimary : Theme.onSurface
            }
            TintedSvg {
                visible: button.innerSource.toString() !== ""
                x: (parent.width - width) / 2 + button.nudge
                anchors.verticalCenter: parent.verticalCenter
                width: button.iconSize
                height: button.iconSize
                source: button.innerSource
                color: button.highlighted ? Theme.primary
                                          : Theme.dark ? Theme.surfaceContainer : Theme.surface
            }
        }
    }
}
