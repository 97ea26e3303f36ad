import QtQuick
import Marovine

// Text in one style of the theme's type scale, in the scheme's on-surface colour unless told
// otherwise; always plain text (member texts are never rich text). The font is set field by
// field, so a use can still change one of them (font.weight: Font.Bold).
Text {
    property TextStyle textStyle: Theme.bodyMedium
    // A use's own style is assigned after the font bindings first run: until then, body medium.
    readonly property TextStyle effectiveStyle: textStyle ? textStyle : Theme.bodyMedium

    font.family: effectiveStyle.family
    font.pointSize: effectiveStyle.pointSize
    font.weight: effectiveStyle.weight
    font.letterSpacing: effectiveStyle.letterSpacing
    lineHeightMode: Text.FixedHeight
    lineHeight: effectiveStyle.lineHeight
    color: Theme.onSurface
    textFormat: Text.PlainText
}
