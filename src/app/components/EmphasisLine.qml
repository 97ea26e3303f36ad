import QtQuick
import Marovine

// One wrapping line of three parts, the middle one (a member's own input, such as an address)
// set off in its own size and weight. The middle part is escaped: it is only ever shown as text.
Text {
    id: line
    property string before: ""
    property string emphasis: ""
    property string after: ""
    property TextStyle textStyle: Theme.bodySmall
    property TextStyle emphasisStyle: Theme.titleMedium
    property int emphasisWeight: emphasisStyle ? emphasisStyle.weight : Font.Bold

    function escaped(text) {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
                   .replace(/"/g, "&quot;")
    }

    wrapMode: Text.Wrap
    color: Theme.onSurface
    font.family: textStyle.family
    font.pointSize: textStyle.pointSize
    font.weight: textStyle.weight
    textFormat: Text.RichText
    text: escaped(before) + "<span style=\"font-size:" + emphasisStyle.pointSize + "pt; font-weight:"
          + emphasisWeight + "\">" + escaped(emphasis) + "</span>" + escaped(after)
}
