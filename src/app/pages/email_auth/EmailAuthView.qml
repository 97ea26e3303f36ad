import QtQuick
import Marovine

// The address and password fields, the way to phone sign-in and Continue. The fields' errors come
// from the controller, which validates them when Continue is pressed.
Item {
    id: view
    objectName: "emailAuthView"
    property EmailAuthLogic logic: null

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(height, column.implicitHeight + 48)
        clip: true

        Column {
            id: column
            x: 24
            y: 24
            width: parent.width - 48
            spacing: 16

            FreeTextFormField {
                objectName: "emailField"
                label: Tr.t("email")
                inputMethodHints: Qt.ImhEmailCharactersOnly
                text: view.logic ? view.logic.email : ""
                errorText: view.logic ? view.logic.emailError : ""
                field.onTextEdited: if (view.logic) view.logic.email = field.text
                onAccepted: passwordField.field.forceActiveFocus()
            }
            FreeTextFormField {
                id: passwordField
                objectName: "passwordField"
                label: Tr.t("enterPassword")
                obscure: !(view.logic && view.logic.passwordVisible)
                autocorrect: false
                text: view.logic ? view.logic.password : ""
                errorText: view.logic ? view.logic.passwordError : ""
                field.rightPadding: Theme.textFieldPaddingH + 40
                field.onTextEdited: if (view.logic) view.logic.password = field.text

                PasswordEye {
                    objectName: "passwordEye"
                    parent: passwordField.field
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visibleText: view.logic !== null && view.logic.passwordVisible
                    onToggled: view.logic.togglePasswordVisibility()
                }
            }
            ThemedText {
                objectName: "forgotPasswordLink"
                anchors.right: parent.right
                textStyle: Theme.bodySmall
                color: Theme.primary
                text: Tr.t("forgotPassword")
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: view.logic.openResetPassword()
                }
            }
        }
    }
    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        spacing: 8

        ShadowButton {
            objectName: "signInWithPhoneButton"
            x: 24
            width: parent.width - 48
            label: Tr.t("signInWithPhone")
            leading: Component {
                Icon { codePoint: 0xE7BA; size: 24; color: Theme.withOpacity(Theme.onSurface, 0.6) }
            }
            onClicked: view.logic.switchToPhone()
        }
        ContinueButton {
            objectName: "continueButton"
            width: parent.width
            text: "Continue"
            active: view.logic !== null && view.logic.formReady
            onClicked: {
                view.forceActiveFocus()
                view.logic.continuePressed()
            }
        }
    }
}
