import QtQuick
import Marovine

// A themed text with a faint shadow one pixel below it: Text.Raised's look, drawn as a plain copy
// behind the text, since Qt's own text styles overflow on colour emoji (see ThemedText).
ThemedText {
    id: raised

    property color raisedColor: Theme.withOpacity(Theme.shadow, 0.12)

    Text {
        objectName: "raisedShadow"
        z: -1
        y: 1
        width: raised.width
        height: raised.height
        text: raised.text
        font: raised.font
        color: raised.raisedColor
        textFormat: Text.PlainText
        lineHeightMode: raised.lineHeightMode
        lineHeight: raised.lineHeight
        wrapMode: raised.wrapMode
        elide: raised.elide
        maximumLineCount: raised.maximumLineCount
        horizontalAlignment: raised.horizontalAlignment
        verticalAlignment: raised.verticalAlignment
        leftPadding: raised.leftPadding
        rightPadding: raised.rightPadding
        topPadding: raised.topPadding
        bottomPadding: raised.bottomPadding
    }
}
