import QtQuick
import Marovine

// A transfer: the amount in ETH, whether it came in or went out, and a link to the transaction's
// page on the public block explorer. It only shows; nothing is sent from here.
MessageBubble {
    id: bubble
    property real amount: 0
    signal openRequested
    width: Math.max(160, info.implicitWidth + 32)
    height: info.implicitHeight + 24
    onTapped: openRequested()

    Column {
        id: info
        x: 16; y: 12
        spacing: 4
        Row {
            spacing: 8
            Icon { codePoint: 0xe227; size: 20; color: Theme.primary; anchors.verticalCenter: parent.verticalCenter }
            ThemedText {
                objectName: "transferAmount"
                text: bubble.amount + " ETH"
                color: Theme.primary
                font.weight: 700
                textStyle: Theme.bodyLarge
            }
        }
        ThemedText {
            text: Tr.t(bubble.received ? "收到转账" : "转账成功")
            textStyle: Theme.bodySmall
            color: bubble.received ? Theme.onSurface : Theme.onTertiaryContainer
        }
        ThemedText {
            text: Tr.t("查看交易详情")
            font.underline: true
            textStyle: Theme.bodySmall
            color: Theme.primary
        }
    }
}
