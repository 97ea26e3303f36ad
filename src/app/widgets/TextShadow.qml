import QtQuick
import Marovine

// The soft shadow of a text, laid under it: a black copy of `of` (its text, font and wrapping),
// `offsetY` lower, at `strength` opacity, blurred by `blurRadius` (a sigma of 0.577 of it plus
// 0.5). Put it inside the text it shadows.
SoftShadow {
    id: textShadow
    property Text of
    property real blurRadius: 10
    property real offsetY: 0
    property real strength: 0.45
    z: -1
    anchors.fill: parent
    anchors.topMargin: offsetY
    anchors.bottomMargin: -offsetY
    sigma: blurRadius * 0.57735 + 0.5
    opacity: strength
    Text {
        width: textShadow.width
        height: textShadow.height
        horizontalAlignment: textShadow.of.horizontalAlignment
        verticalAlignment: textShadow.of.verticalAlignment
        text: textShadow.of.text
        textFormat: Text.PlainText
        color: "black"
        font: textShadow.of.font
        lineHeightMode: textShadow.of.lineHeightMode
        lineHeight: textShadow.of.lineHeight
        wrapMode: textShadow.of.wrapMode
        maximumLineCount: textShadow.of.maximumLineCount
        elide: textShadow.of.elide
    }
}
