import QtQuick
import QtQuick.Controls.Basic as Basic
import Marovine

// The name, the date of birth, the gender and the languages, and Continue, whose look follows
// the controller's form check.
Item {
    id: view
    objectName: "basicInformationView"
    property BasicInformationLogic logic: null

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
            spacing: 20

            FreeTextFormField {
                objectName: "usernameField"
                label: Tr.t("username")
                // Characters as a reader counts them: an emoji or a flag is one.
                field.validator: GraphemeLimit { maximum: 20 }
                text: view.logic ? view.logic.username : ""
                errorText: view.logic ? view.logic.usernameError : ""
                field.onTextEdited: view.logic.username = field.text
            }
            PickerBox {
                objectName: "birthdayBox"
                label: Tr.t("dateOfBirth")
                value: view.logic ? view.logic.birthdayText : ""
                errorText: view.logic ? view.logic.birthdayError : ""
                trailingIcon: 0xE935
                onTapped: view.logic.openDatePicker()
            }
            Column {
                width: parent.width
                spacing: 5
                ThemedText { textStyle: Theme.bodySmall; text: Tr.t("gender") }
                Grid {
                    width: parent.width
                    columns: 2
                    Repeater {
                        model: 3
                        delegate: Basic.RadioDelegate {
                            required property int index
                            objectName: "gender_" + (view.logic ? view.logic.genderName(index) : index)
                            width: column.width / 2
                            checked: view.logic !== null && view.logic.genderIndex === index
                            onClicked: view.logic.selectGender(index)
                            contentItem: ThemedText {
                                leftPadding: 36
                                verticalAlignment: Text.AlignVCenter
                                textStyle: Theme.bodyLarge
                                text: view.logic ? view.logic.translateGender(index) : ""
                            }
                            indicator: Rectangle {
                                x: 4
                                anchors.verticalCenter: parent.verticalCenter
                                width: 20; height: 20; radius: 10
                                color: "transparent"
                                border.width: 2
                                border.color: parent.checked ? Theme.primary : Theme.outline
                                Rectangle {
                                    anchors.centerIn: parent
                                    width: 10; height: 10; radius: 5
                                    visible: parent.parent.checked
                                    color: Theme.primary
                                }
                            }
                            background: Item {}
                        }
                    }
                }
            }
            PickerBox {
                objectName: "languagesBox"
                label: Tr.t("iCanSpeakIn")
                value: view.logic ? view.logic.shownLanguages.join(", ") : ""
                errorText: view.logic ? view.logic.languagesError : ""
                trailingIcon: 0xE5C5
                onTapped: view.logic.openLanguagePicker()
            }
        }
    }
    ContinueButton {
        id: continueButton
        objectName: "basicInformationContinue"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        text: "Continue"
        active: view.logic !== null && view.logic.formValid
        onClicked: {
            view.forceActiveFocus()
            view.logic.continuePressed()
        }
    }
}
