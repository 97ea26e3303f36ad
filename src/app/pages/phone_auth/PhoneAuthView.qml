import QtQuick
import QtQuick.Controls.Basic as Basic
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
        Row {
            width: parent.width
            spacing: 8

            Rectangle {
                objectName: "countryButton"
                width: countryRow.implicitWidth + 20
                height: numberField.height
                radius: Theme.textFieldRadius
                color: "transparent"
                border.width: 1
                border.color: Theme.textFieldBorder
                Row {
                    id: countryRow
                    anchors.centerIn: parent
                    spacing: 2
                    Icon { codePoint: 0xE5C5; size: 20; anchors.verticalCenter: parent.verticalCenter }
                    ThemedText {
                        objectName: "countryLabel"
                        anchors.verticalCenter: parent.verticalCenter
                        textStyle: Theme.bodyLarge
                        text: view.logic ? view.logic.fieldCountry + " +" + view.logic.dialCode : ""
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: view.logic.openCountryPicker()
                }
            }
            Basic.TextField {
                id: numberField
                objectName: "phoneNumberField"
                width: parent.width - x
                inputMethodHints: Qt.ImhDialableCharactersOnly
                leftPadding: Theme.textFieldPaddingH
                rightPadding: Theme.textFieldPaddingH
                topPadding: Theme.textFieldPaddingV
                bottomPadding: Theme.textFieldPaddingV
                font.family: Theme.bodyLarge.family
                font.pointSize: Theme.bodyLarge.pointSize
                color: Theme.onSurface
                selectionColor: Theme.withOpacity(Theme.primary, 0.3)
                text: view.logic ? view.logic.nationalNumber : ""
                onTextEdited: view.logic.nationalNumber = text
                background: Rectangle {
                    radius: Theme.textFieldRadius
                    color: "transparent"
                    border.width: numberField.activeFocus ? 2 : 1
                    border.color: Theme.textFieldBorder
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
