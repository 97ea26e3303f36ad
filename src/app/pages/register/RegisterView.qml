import QtQuick
import Marovine

// The address, the password and its confirmation, and Continue, which always looks ready.
Item {
    id: view
    objectName: "registerView"
    property RegisterLogic logic: null

    Flickable {
        anchors.fill: parent
        anchors.bottomMargin: continueButton.height + 16
        contentHeight: column.implicitHeight + 48
        clip: true

        Column {
            id: column
            x: 24
            y: 24
            width: parent.width - 48
            spacing: 16

            FreeTextFormField {
                id: emailField
                objectName: "registerEmailField"
                label: Tr.t("email")
                inputMethodHints: Qt.ImhEmailCharactersOnly
                autocorrect: false
                errorText: view.logic ? view.logic.emailError : ""
                onAccepted: passwordField.field.forceActiveFocus()
            }
            FreeTextFormField {
                id: passwordField
                objectName: "registerPasswordField"
                label: Tr.t("password")
                autocorrect: false
                obscure: view.logic === null || view.logic.passwordObscured
                errorText: view.logic ? view.logic.passwordError : ""
                field.rightPadding: Theme.textFieldPaddingH + 40
                onAccepted: confirmField.field.forceActiveFocus()
                PasswordEye {
                    objectName: "registerPasswordEye"
                    parent: passwordField.field
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visibleText: view.logic !== null && !view.logic.passwordObscured
                    onToggled: view.logic.togglePasswordVisibility()
                }
            }
            FreeTextFormField {
                id: confirmField
                objectName: "registerConfirmField"
                label: Tr.t("verifyPassword")
                autocorrect: false
                obscure: view.logic === null || view.logic.confirmObscured
                errorText: view.logic ? view.logic.confirmError : ""
                field.rightPadding: Theme.textFieldPaddingH + 40
                PasswordEye {
                    objectName: "registerConfirmEye"
                    parent: confirmField.field
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visibleText: view.logic !== null && !view.logic.confirmObscured
                    onToggled: view.logic.togglePasswordVisibility()
                }
            }
        }
    }
    ContinueButton {
        id: continueButton
        objectName: "registerContinue"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        text: "Continue"
        onClicked: {
            view.forceActiveFocus()
            view.logic.continuePressed(emailField.text, passwordField.text, confirmField.text)
        }
    }
}
