import QtQuick
import Marovine

// One interest list of the editor: its icon and either its hint or its entries as chips, in
// stored order.
Item {
    id: row
    property string listKey: ""
    property string hint: ""
    property int icon: 0
    property bool mirrored: false
    property var entries: []
    signal tapped

    objectName: "interestRow_" + listKey
    implicitHeight: Math.max(48, content.implicitHeight + 20)

    MouseArea {
        anchors.fill: parent
        onClicked: row.tapped()
    }
    Icon {
        id: glyph
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        codePoint: row.icon
        // The icon points the way the text reads.
        transform: Scale {
            origin.x: glyph.width / 2
            xScale: row.mirrored && Qt.application.layoutDirection === Qt.RightToLeft ? -1 : 1
        }
    }
    Item {
        id: content
        x: 56
        width: parent.width - x - 16
        anchors.verticalCenter: parent.verticalCenter
        implicitHeight: row.entries.length === 0 ? hintText.implicitHeight : chips.height
        ThemedText {
            id: hintText
            objectName: "interestHint_" + row.listKey
            visible: row.entries.length === 0
            width: parent.width
            wrapMode: Text.Wrap
            textStyle: Theme.bodyLarge
            text: row.hint
        }
        TextChipFlow {
            id: chips
            objectName: "interestChips_" + row.listKey
            visible: row.entries.length > 0
            width: parent.width
            spacing: row.listKey === "industry" ? 8 : 6
            runSpacing: 10
            texts: row.entries
        }
    }
}
