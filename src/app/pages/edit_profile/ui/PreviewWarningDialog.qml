import QtQuick
import Marovine

// Why the preview cannot open: the three requirements, the unmet ones in the error colour, and
// the legend of the two tile badges.
Column {
    id: dialog
    objectName: "previewWarningDialog"
    property bool hasAvatar: false
    property bool hasLifestylePhoto: false
    property bool hasActivityCard: false

    padding: 24
    spacing: 0
    width: parent ? parent.width : 320

    component Requirement: ThemedText {
        property bool met: false
        width: dialog.width - 2 * dialog.padding
        wrapMode: Text.Wrap
        textStyle: Theme.bodyMedium
        color: met ? Theme.onSurface : Theme.error
        font.weight: met ? Font.Normal : Font.Bold
    }
    component Badge: Rectangle {
        property int codePoint: 0
        width: 26
        height: 26
        radius: 16
        color: Theme.onPrimary
        Icon { anchors.centerIn: parent; size: 20; color: Theme.onSurface; codePoint: parent.codePoint }
    }

    ThemedText {
        width: dialog.width - 2 * dialog.padding
        wrapMode: Text.Wrap
        textStyle: Theme.headlineSmall
        text: Tr.t("previewProfileWarningTitle")
    }
    Item { width: 1; height: 16 }
    ThemedText { textStyle: Theme.bodyMedium; text: "预览至少需要：" }
    Item { width: 1; height: 8 }
    Requirement { objectName: "requirementAvatar"; met: dialog.hasAvatar; text: "• 一张头像照片" }
    Requirement { objectName: "requirementLifestyle"; met: dialog.hasLifestylePhoto; text: "• 至少一张生活照" }
    Requirement { objectName: "requirementActivity"; met: dialog.hasActivityCard; text: "• 至少一个已创建的活动卡片" }
    Item { width: 1; height: 16 }
    Item {
        width: dialog.width - 2 * dialog.padding
        height: 26
        Row {
            spacing: 8
            Badge { codePoint: 0xF8DA }
            ThemedText { anchors.verticalCenter: parent.verticalCenter; textStyle: Theme.bodySmall; text: Tr.t("avatarPhoto") }
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            Badge { codePoint: 0xE3D3 }
            ThemedText { anchors.verticalCenter: parent.verticalCenter; textStyle: Theme.bodySmall; text: Tr.t("lifestylePhoto") }
        }
    }
    Item { width: 1; height: 16 }
    Item {
        width: dialog.width - 2 * dialog.padding
        height: 40
        SheetTextButton {
            objectName: "previewWarningOk"
            anchors.right: parent.right
            text: "知道了"
            onClicked: dialog.OverlayEntry.close()
        }
    }
}
