import QtQuick
import Marovine

// One toast (plain: a dark pill near the bottom) or notice (success, error or warning: a card with a
// mark at the top). Each host column shows only its own kind.
Item {
    id: toast
    required property int entryId
    required property string text
    required property int toastKind
    property bool notice: false
    property bool animated: true

    readonly property bool mine: notice === (toastKind !== OverlayService.Plain)
    readonly property color markColor: toastKind === OverlayService.Error ? Theme.error
                                       : toastKind === OverlayService.Warning ? "#FFE65100"
                                       : "#FF2E7D32"

    objectName: mine ? "toast" + entryId : ""
    visible: mine
    height: mine ? bubble.height : 0

    Rectangle {
        id: bubble
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, row.implicitWidth + 2 * 16)
        height: row.implicitHeight + 2 * 10
        radius: toast.notice ? 12 : 8
        color: toast.notice ? Theme.surfaceContainerHigh : Theme.withOpacity(Theme.inverseSurface, 0.92)
        border.width: toast.notice ? 1 : 0
        border.color: Theme.withOpacity(toast.markColor, 0.4)

        opacity: toast.animated ? 0 : 1
        Component.onCompleted: opacity = 1
        Behavior on opacity { NumberAnimation { duration: 150 } }

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            Icon {
                visible: toast.notice
                anchors.verticalCenter: parent.verticalCenter
                codePoint: toast.toastKind === OverlayService.Error ? 0xE000
                           : toast.toastKind === OverlayService.Warning ? 0xE002
                           : 0xE86C
                size: 20
                color: toast.markColor
            }
            ThemedText {
                objectName: toast.mine ? "toastText" + toast.entryId : ""
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, bubble.parent.width - 2 * 16 - (toast.notice ? 28 : 0))
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                textStyle: Theme.bodyMedium
                color: toast.notice ? Theme.onSurface : Theme.onInverseSurface
                text: toast.text
            }
        }
    }
}
