import QtQuick
import Marovine

// The sign-in address sheet: the password and the new address, then where the link went.
Item {
    id: form
    objectName: "emailResetForm"
    readonly property EmailResetFormLogic logic: registration.logic
    readonly property int step: logic ? logic.step : 1
    implicitHeight: Math.max(first.implicitHeight, second.implicitHeight) + 32

    EmailResetFormRegistration {
        id: registration
    }
    Column {
        id: first
        objectName: "emailStepOne"
        x: 24
        y: 8
        width: parent.width - 48
        spacing: 12
        opacity: form.step === 1 ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 120 } }

        ThemedText {
            width: parent.width
            wrapMode: Text.Wrap
            textStyle: Theme.titleLarge
            text: Tr.t("emailResetStep1")
        }
        FormPasswordField {
            objectName: "emailPassword"
            label: Tr.t("enterPassword")
            text: form.logic ? form.logic.password : ""
            shown: form.logic !== null && form.logic.passwordVisible
            onEdited: (text) => form.logic.password = text
            onToggled: form.logic.togglePasswordVisibility()
            onForgotPressed: form.logic.openResetPassword()
        }
        FreeTextFormField {
            objectName: "newEmailField"
            label: Tr.t("enterNewEmail")
            inputMethodHints: Qt.ImhEmailCharactersOnly
            autocorrect: false
            text: form.logic ? form.logic.newEmail : ""
            errorText: form.logic ? form.logic.newEmailError : ""
            field.onTextEdited: form.logic.newEmail = field.text
        }
        ContinueButton {
            objectName: "emailNextButton"
            x: -16
            width: parent.width + 32
            text: Tr.t("next")
            onClicked: {
                form.forceActiveFocus()
                form.logic.nextPressed()
            }
        }
    }
    Column {
        id: second
        objectName: "emailStepTwo"
        x: 24
        y: 8
        width: parent.width - 48
        spacing: 16
        opacity: form.step === 2 ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 120 } }

        ThemedText {
            width: parent.width
            wrapMode: Text.Wrap
            textStyle: Theme.titleLarge
            text: Tr.t("passwordResetStep2")
        }
        ThemedText {
            width: parent.width
            wrapMode: Text.Wrap
            text: Tr.t("weHaveSentAResetLinkToYou")
        }
        EmphasisLine {
            objectName: "emailSentLine"
            width: parent.width
            textStyle: Theme.bodyMedium
            emphasisStyle: Theme.bodyMedium
            emphasisWeight: 700
            before: Tr.t("resetLinkSentTipP1")
            emphasis: form.logic ? form.logic.newEmail : ""
            after: Tr.t("resetLinkSentTipP2")
        }
        ContinueButton {
            objectName: "emailOkButton"
            x: -16
            width: parent.width + 32
            text: Tr.t("ok")
            onClicked: form.OverlayEntry.close()
        }
    }
}
