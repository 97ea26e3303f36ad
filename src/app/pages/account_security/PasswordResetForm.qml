import QtQuick
import Marovine

// The password sheet: the old password, the new one twice, and Confirm.
Item {
    id: form
    objectName: "passwordResetForm"
    readonly property PasswordResetFormLogic logic: registration.logic
    implicitHeight: column.implicitHeight + 32

    PasswordResetFormRegistration {
        id: registration
    }
    Connections {
        target: form.logic
        function onFinished() { form.OverlayEntry.close() }
    }
    Column {
        id: column
        x: 24
        y: 8
        width: parent.width - 48
        spacing: 12

        ThemedText {
            width: parent.width
            wrapMode: Text.Wrap
            textStyle: Theme.titleLarge
            text: Tr.t("passwordResetStep1")
        }
        FormPasswordField {
            objectName: "oldPassword"
            label: Tr.t("oldPassword")
            text: form.logic ? form.logic.oldPassword : ""
            shown: form.logic !== null && form.logic.oldVisible
            onEdited: (text) => form.logic.oldPassword = text
            onToggled: form.logic.toggleVisibility(0)
            onForgotPressed: form.logic.openResetPassword()
        }
        FormPasswordField {
            objectName: "newPassword"
            label: Tr.t("newPassword")
            forgotLink: false
            text: form.logic ? form.logic.newPassword : ""
            errorText: form.logic ? form.logic.newPasswordError : ""
            shown: form.logic !== null && form.logic.newVisible
            onEdited: (text) => form.logic.newPassword = text
            onToggled: form.logic.toggleVisibility(1)
        }
        FormPasswordField {
            objectName: "confirmPassword"
            label: Tr.t("confirmPassword")
            forgotLink: false
            text: form.logic ? form.logic.confirmation : ""
            errorText: form.logic ? form.logic.confirmationError : ""
            shown: form.logic !== null && form.logic.confirmationVisible
            onEdited: (text) => form.logic.confirmation = text
            onToggled: form.logic.toggleVisibility(2)
        }
        ContinueButton {
            objectName: "passwordConfirmButton"
            x: -16
            width: parent.width + 32
            text: Tr.t("confirm")
            onClicked: {
                form.forceActiveFocus()
                form.logic.confirmPressed()
            }
        }
    }
}
