import QtQuick
import Marovine

// The bold text of counters and action labels on a profile's hero (`countStyle`). With
// `withShadow` it carries a soft dark shadow, so that it stays readable over photos; `compact`
// makes it 13 high.
RaisedText {
    property bool compact: false
    property bool withShadow: true
    readonly property real scale13: 13 / Theme.titleSmall.size
    textStyle: Theme.titleSmall
    font.weight: Font.Bold
    font.pointSize: compact ? Theme.titleSmall.pointSize * scale13 : Theme.titleSmall.pointSize
    lineHeight: compact ? Theme.titleSmall.lineHeight * scale13 : Theme.titleSmall.lineHeight
    raisedColor: withShadow ? Theme.withOpacity("#000000", 0.3) : "transparent"
}
