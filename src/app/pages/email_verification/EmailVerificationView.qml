import QtQuick
import QtQuick.Controls.Basic as Basic
import Marovine

// Where the link went, and the three ways on: send it again, use another address, done.
Item {
    id: view
    objectName: "emailVerificationView"
    property EmailVerificationLogic logic: null

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 480)
        spacing: 12

        EmphasisLine {
            objectName: "verificationSentLine"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            before: Tr.t("verifyEmailSentTipP1")
            emphasis: view.logic ? view.logic.email : ""
            after: Tr.t("verifyEmailSentTipP2")
        }
        Repeater {
            model: [
                { name: "resendVerificationButton", key: "resendVerifyEmailButton", action: "resend" },
                { name: "changeEmailButton", key: "changeEmailButton", action: "change" },
                { name: "emailVerifiedButton", key: "emailVerifiedButton", action: "check" }
            ]
            delegate: Basic.Button {
                required property var modelData
                objectName: modelData.name
                anchors.horizontalCenter: parent.horizontalCenter
                flat: true
                contentItem: ThemedText {
                    textStyle: Theme.labelLarge
                    color: Theme.primary
                    text: Tr.t(modelData.key)
                }
                background: Item { implicitHeight: 40 }
                onClicked: {
                    if (modelData.action === "resend") view.logic.resendPressed()
                    else if (modelData.action === "change") view.logic.changeEmailPressed()
                    else view.logic.checkVerifiedPressed()
                }
            }
        }
    }
}
