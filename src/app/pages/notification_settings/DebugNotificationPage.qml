import QtQuick
import QtQuick.Controls.Basic
import Marovine

// The notification diagnostics: a button per check, and what the checks found as text that can
// be selected and copied whole.
Rectangle {
    id: page
    objectName: "debugNotificationPage"
    color: Theme.pageBackground
    signal backRequested

    DebugNotificationRegistration {
        id: registration
    }
    // The page's own controller; a test may give it another.
    property DebugNotificationLogic logic: registration.logic
    readonly property bool idle: logic !== null && !logic.running

    PageAppBar {
        id: appBar
        width: parent.width
        title: "申请通知诊断工具"
        backButton.objectName: "debugNotificationBack"
        onBackRequested: page.backRequested()

        MouseArea {
            objectName: "debugNotificationCopy"
            width: 48
            height: 48
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            Accessible.role: Accessible.Button
            Accessible.name: "复制全部输出"
            ToolTip.visible: containsMouse
            ToolTip.text: "复制全部输出"
            hoverEnabled: true
            onClicked: {
                page.logic.copyAll()
                OverlayService.showToast("已复制: 诊断信息已复制到剪贴板")
            }
            Icon {
                anchors.centerIn: parent
                codePoint: 0xE14D
                color: Theme.appBarIconColor
            }
        }
    }

    component ActionButton: Rectangle {
        id: action
        property string label
        property int symbol
        property color tone: Theme.primary
        // The label on the tone: the theme's own on-primary, white on the fixed orange and purple.
        property color ink: Theme.onPrimary
        property bool outlined: false
        property bool active: true
        signal clicked
        width: parent.width
        height: 44
        radius: 22
        color: outlined ? "transparent" : (active ? tone : Theme.withOpacity(Theme.onSurface, 0.12))
        border.width: outlined ? 1 : 0
        border.color: Theme.outline
        Row {
            anchors.centerIn: parent
            spacing: 8
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                codePoint: action.symbol
                size: 20
                color: action.outlined ? Theme.primary
                       : action.active ? action.ink : Theme.withOpacity(Theme.onSurface, 0.38)
            }
            ThemedText {
                anchors.verticalCenter: parent.verticalCenter
                text: action.label
                textStyle: Theme.labelLarge
                color: action.outlined ? Theme.primary
                       : action.active ? action.ink : Theme.withOpacity(Theme.onSurface, 0.38)
            }
        }
        MouseArea {
            anchors.fill: parent
            enabled: action.active
            onClicked: action.clicked()
        }
    }

    Column {
        id: actions
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 16
        spacing: 8

        ActionButton {
            objectName: "debugCheckNotifications"
            label: "检查最近的申请通知"
            symbol: 0xE8B6
            active: page.idle
            onClicked: page.logic.checkNotifications()
        }
        ActionButton {
            objectName: "debugCheckMyToken"
            label: "查看我的FCM Token"
            symbol: 0xE73C
            active: page.idle
            onClicked: page.logic.checkMyToken()
        }
        ActionButton {
            objectName: "debugRefreshMyToken"
            label: "🔧 修复我的Token"
            symbol: 0xE5D5
            tone: "#EF6C00"
            ink: "white"
            active: page.idle
            onClicked: page.logic.refreshMyToken()
        }
        ActionButton {
            objectName: "debugTestAvatar"
            label: "🧪 测试头像下载"
            symbol: 0xF090
            tone: "#7B1FA2"
            ink: "white"
            active: page.idle
            onClicked: page.logic.testAvatarDownload()
        }
        ActionButton {
            objectName: "debugClear"
            label: "清空输出"
            symbol: 0xE14C
            outlined: true
            onClicked: page.logic.clear()
        }
    }
    Rectangle {
        id: divider
        anchors.top: actions.bottom
        anchors.topMargin: 12
        width: parent.width
        height: 1
        color: Theme.outlineVariant
    }
    BusyIndicator {
        objectName: "debugRunning"
        anchors.centerIn: output
        visible: page.logic !== null && page.logic.running
        running: Decorations.mayRun && visible
    }
    Flickable {
        id: output
        anchors.top: divider.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        visible: page.idle
        clip: true
        contentWidth: width
        contentHeight: outputText.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        TextEdit {
            id: outputText
            objectName: "debugOutput"
            width: output.width
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            font.family: "monospace"
            font.pixelSize: 12
            color: Theme.onSurface
            text: page.logic ? page.logic.outputText : ""
        }
    }
}
