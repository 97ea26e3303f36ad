import QtQuick
import Marovine

// The country button and the national number, the way to e-mail sign-in and Continue.
Item {
    id: view
    objectName: "phoneAuthView"
    property PhoneAuthLogic logic: null

    Column {
        x: 24
        y: 24
        width: parent.width - 48
        spacing: 5

        ThemedText {
            width: parent.width
            textStyle: Theme.bodySmall
            text: Tr.t("enterPhoneNumber")
        }
        PhoneNumberField {
            width: parent.width
            countryButton.objectName: "countryButton"
            countryLabel.objectName: "countryLabel"
            numberField.objectName: "phoneNumberField"
            country: view.logic ? view.logic.fieldCountry : ""
            dialCode: view.logic ? view.logic.dialCode : 0
            nationalNumber: view.logic ? view.logic.nationalNumber : ""
            onCountryPressed: view.logic.openCountryPicker()
            onEdited: (text) => view.logic.nationalNumber = text
        }
    }
    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        spacing: 8

        ShadowButton {
            objectName: "signInWithEmailButton"
            x: 24
            width: parent.width - 48
            label: Tr.t("signInWithEmail")
            leading: Component {
                Icon { codePoint: 0xE159; size: 24; color: Theme.withOpacity(Theme.onSurface, 0.6) }
            }
            onClicked: view.logic.switchToEmail()
        }
        ContinueButton {
            objectName: "phoneContinueButton"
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
