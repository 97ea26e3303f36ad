import QtQuick
import Marovine

// One activity tag as a circular icon. `size` sets the circle, never the glyph.
Item {
    id: root
    property string tag
    property bool selected: false
    property bool borderless: false
    property real size: 40
    // Unset (transparent) colours fall back to the theme's.
    property color color: "transparent"
    property color selectedBorderColor: "transparent"
    readonly property bool emphasised: selected && !borderless
    signal tapped()
    property bool tappable: false

    implicitWidth: size
    implicitHeight: size

    function given(c) { return c.a > 0 }

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: root.selected && root.borderless ? Theme.primary : "transparent"
        border.width: root.borderless ? 0 : (root.emphasised ? 3 : 1)
        border.color: root.emphasised
                      ? (root.given(root.selectedBorderColor) ? root.selectedBorderColor : Theme.tertiary)
                      : (root.given(root.color) ? root.color : Theme.onSurface)
    }
    Icon {
        anchors.centerIn: parent
        codePoint: DescribeIconCatalogue.glyph(root.tag)
        color: root.given(root.color) ? root.color
               : root.emphasised ? Theme.onTertiary
               : root.selected ? Theme.surface : Theme.onSurface
    }
    TapHandler {
        enabled: root.tappable
        onTapped: root.tapped()
    }
}
