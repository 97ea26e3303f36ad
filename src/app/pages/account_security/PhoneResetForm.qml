import QtQuick
import Marovine

// The phone number sheet: the password and the new number, then the code sent to it.
Item {
    id: form
    objectName: "phoneResetForm"
    readonly property PhoneResetFormLogic logic: registration.logic
    readonly property int step: logic ? logic.step : 1
    implicitHeight: Math.max(first.implicitHeight, second.implicitHeight) + 32

    PhoneResetFormRegistration {
        id: registration
    }
    Connections {
        target: form.logic
        function onFinished() { form.OverlayEntry.close() }
    }
    Column {
        id: first
        objectName: "phoneStepOne"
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
            text: Tr.t("mobileResetStep1")
        }
        FormPasswordField {
            objectName: "phonePassword"
            label: Tr.t("enterPassword")
            text: form.logic ? form.logic.password : ""
            errorText: form.logic ? form.logic.passwordError : ""
            shown: form.logic !== null && form.logic.passwordVisible
            onEdited: (text) => form.logic.password = text
            onToggled: form.logic.togglePasswordVisibility()
            onForgotPressed: form.logic.openResetPassword()
        }
        PhoneNumberField {
            width: parent.width
            countryButton.objectName: "phoneCountryButton"
            countryLabel.objectName: "phoneCountryLabel"
            numberField.objectName: "newPhoneField"
            country: form.logic ? form.logic.country : ""
            dialCode: form.logic ? form.logic.dialCode : 0
            nationalNumber: form.logic ? form.logic.nationalNumber : ""
            onCountryPressed: form.logic.openCountryPicker()
            onEdited: (text) => form.logic.nationalNumber = text
        }
        ContinueButton {
            objectName: "phoneNextButton"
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
        objectName: "phoneStepTwo"
        x: 24
        y: 8
        width: parent.width - 48
        spacing: 12
        opacity: form.step === 2 ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 120 } }

        ThemedText {
            width: parent.width
            wrapMode: Text.Wrap
            textStyle: Theme.titleLarge
            text: Tr.t("mobileResetStep2")
        }
        ThemedText {
            width: parent.width
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            text: Tr.t("pleaseEnterTheCodeWeSentTo")
        }
        ThemedText {
            objectName: "phoneCodeNumber"
            visible: text !== ""
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            textStyle: Theme.titleLarge
            text: form.logic ? form.logic.fullNumber : ""
        }
        CodeCells {
            objectName: "phoneCodeCells"
            anchors.horizontalCenter: parent.horizontalCenter
            code: form.logic ? form.logic.code : ""
            onEdited: (text) => form.logic.code = text
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            ThemedText { textStyle: Theme.bodySmall; text: Tr.t("didntReceiveTheCode") }
            ThemedText {
                objectName: "phoneResendLink"
                textStyle: Theme.bodySmall
                color: Theme.primary
                font.underline: true
                text: Tr.t("resendCode")
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: form.logic.resendPressed()
                }
            }
        }
        ContinueButton {
            objectName: "phoneFinishButton"
            x: -16
            width: parent.width + 32
            text: Tr.t("finish")
            onClicked: form.logic.finishPressed()
        }
    }
}
