import QtQuick
import Marovine

// Text in one style of the theme's type scale, in the scheme's on-surface colour unless told
// otherwise; always plain text (member texts are never rich text). The font is set field by
// field, so a use can still change one of them (font.weight: Font.Bold).
Text {
    property TextStyle textStyle: Theme.bodyMedium

    font.family: textStyle.family
    font.pointSize: textStyle.pointSize
    font.weight: textStyle.weight
    font.letterSpacing: textStyle.letterSpacing
    lineHeightMode: Text.FixedHeight
    lineHeight: textStyle.lineHeight
    color: Theme.onSurface
    textFormat: Text.PlainText
}
