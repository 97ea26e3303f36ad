import QtQuick
import QtQuick.Controls.Basic
import Marovine

// The investor portal: the role card, the card of the total paid and the agreement card. Without
// a signed-in member only a line says so.
Rectangle {
    id: page
    objectName: "investorPortalPage"
    color: Theme.pageBackground
    signal backRequested

    InvestorPortalRegistration {
        id: registration
    }
    readonly property InvestorPortalLogic logic: registration.logic

    component Card: Rectangle {
        default property alias content: inner.data
        width: parent.width
        height: inner.implicitHeight + 32
        radius: 12
        color: Theme.cardColor
        border.width: 1
        border.color: Theme.outlineVariant
        Column {
            id: inner
            x: 16
            y: 16
            width: parent.width - 32
        }
    }

    PageAppBar {
        id: appBar
        width: parent.width
        title: "Investor"
        backButton.objectName: "investorPortalBack"
        onBackRequested: page.backRequested()
    }
    ThemedText {
        objectName: "investorSignedOut"
        visible: page.logic !== null && !page.logic.signedIn
        anchors.centerIn: parent
        textStyle: Theme.bodyLarge
        text: "用户未登录"
    }
    Flickable {
        visible: page.logic !== null && page.logic.signedIn
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: column.implicitHeight + 32
        clip: true
        Column {
            id: column
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 16

            Card {
                objectName: "investorRoleCard"
                visible: page.logic !== null && page.logic.hasMember
                Row {
                    spacing: 12
                    RoleChip {
                        anchors.verticalCenter: parent.verticalCenter
                        role: page.logic ? page.logic.role : "user"
                    }
                    ThemedText {
                        objectName: "investorRoleTitle"
                        anchors.verticalCenter: parent.verticalCenter
                        textStyle: Theme.titleMedium
                        text: page.logic ? page.logic.roleTitle : ""
                    }
                }
            }
            Card {
                objectName: "investorTotalCard"
                ProgressBar {
                    visible: page.logic !== null && !page.logic.totalLoaded
                    width: parent.width
                    indeterminate: Decorations.mayRun
                }
                Column {
                    visible: page.logic !== null && page.logic.totalLoaded
                    width: parent.width
                    spacing: 6
                    ThemedText {
                        textStyle: Theme.titleMedium
                        text: "累计已支付"
                    }
                    ThemedText {
                        objectName: "investorAmount"
                        topPadding: 2
                        textStyle: Theme.headlineSmall
                        text: page.logic ? page.logic.amountText : ""
                    }
                    ThemedText {
                        objectName: "investorTotalNote"
                        width: parent.width
                        wrapMode: Text.Wrap
                        textStyle: Theme.bodySmall
                        color: Theme.onSurfaceVariant
                        text: page.logic ? page.logic.totalNote : ""
                    }
                }
            }
            Card {
                objectName: "investorAgreementCard"
                visible: page.logic !== null && page.logic.agreementShown
                Item {
                    width: parent.width
                    height: 48
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 40
                        ThemedText {
                            textStyle: Theme.bodyLarge
                            text: "投资协议"
                        }
                        ThemedText {
                            objectName: "investorAgreementStatus"
                            textStyle: Theme.bodyMedium
                            color: Theme.onSurfaceVariant
                            text: page.logic ? page.logic.agreementText : ""
                        }
                    }
                    Icon {
                        objectName: "investorAgreementDownload"
                        visible: page.logic !== null && page.logic.agreementDownload
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        codePoint: 0xF090
                        color: Theme.iconColor
                    }
                    TapHandler {
                        enabled: page.logic !== null && page.logic.agreementDownload
                        onTapped: page.logic.openAgreement()
                    }
                }
            }
        }
    }
}
