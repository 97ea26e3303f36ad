import QtQuick
import Marovine

// Text in one style of the theme's type scale, in the scheme's on-surface colour unless told
// otherwise; always plain text (member texts are never rich text). The font is set field by
// field, so a use can still change one of them (font.weight: Font.Bold).
//
// Any text may hold what members wrote: emoji, CJK, Arabic, combining marks. Two settings are
// kept away from it here, for every screen:
// - Text's own `style` (Raised, Outline, Sunken): Qt 6.4 draws the styled copy through an 8-bit
//   glyph cache, and a colour emoji glyph written into it runs past its buffer (a heap overflow
//   in the render thread). A use that sets one is put back to Normal; RaisedText draws the
//   raised look safely.
// - Letter spacing on right-to-left text: spaced Arabic letters no longer join.
Text {
    property TextStyle textStyle: Theme.bodyMedium
    // A use's own style is assigned after the font bindings first run: until then, body medium.
    readonly property TextStyle effectiveStyle: textStyle ? textStyle : Theme.bodyMedium

    font.family: effectiveStyle.family
    font.pointSize: effectiveStyle.pointSize
    font.weight: effectiveStyle.weight
    font.letterSpacing: Theme.letterSpacingFor(effectiveStyle.letterSpacing, text)
    lineHeightMode: Text.FixedHeight
    lineHeight: effectiveStyle.lineHeight
    color: Theme.onSurface
    textFormat: Text.PlainText

    function keepUnstyled() {
        if (style === Text.Normal)
            return
        console.warn("ThemedText: Qt's text styles overflow on colour emoji; use RaisedText")
        style = Text.Normal
    }
    onStyleChanged: keepUnstyled()
    Component.onCompleted: keepUnstyled()
}
