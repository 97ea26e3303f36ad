import QtQuick
import Marovine

// An activity's icon row: an optional leading element (the venue logos), the main icon, a divider,
// the secondary icons and, collapsed past six, a "more" mark. Nothing at all without a tag.
Flow {
    id: root
    property string mainTag
    property var secondaryTags: []
    property Component leading: null
    property bool borderless: false
    property real size: 40
    property color color: "transparent"
    property bool collapse: false
    readonly property var tags: DescribeIconCatalogue.rowTags(mainTag, secondaryTags, collapse)
    readonly property bool more: DescribeIconCatalogue.rowHasMore(mainTag, secondaryTags, collapse)
    readonly property color lineColor: color.a > 0 ? color : Theme.onSurface

    spacing: 8
    visible: tags.length > 0

    Loader {
        active: root.leading !== null && root.tags.length > 0
        sourceComponent: root.leading
        visible: active
    }
    Repeater {
        model: root.tags
        delegate: Row {
            spacing: root.spacing
            required property string modelData
            required property int index
            DescribeIcon {
                tag: modelData
                borderless: root.borderless
                size: root.size
                color: root.color
            }
            Rectangle {
                visible: index === 0 && root.tags.length > 1 && !root.borderless
                width: 2
                height: 40
                anchors.verticalCenter: parent.verticalCenter
                color: root.lineColor
            }
        }
    }
    Rectangle {
        visible: root.more
        width: root.size
        height: root.size
        radius: width / 2
        color: "transparent"
        border.width: root.borderless ? 0 : 1
        border.color: root.lineColor
        Icon {
            anchors.centerIn: parent
            codePoint: 0xE5D3
            color: root.lineColor
        }
    }
}
