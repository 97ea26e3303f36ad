import QtQuick
import QtQuick.Controls.Basic as Basic
import Marovine

// The basic information sheet: the name, the date of birth, the gender and the MBTI type of the
// form's working copy, and save, whose button shows the save running, done or failed.
Item {
    id: sheet
    objectName: "profileInfoSheet"
    property ProfileInfoForm form: null

    implicitHeight: column.implicitHeight
    Connections {
        target: sheet.form
        function onCloseRequested() { sheet.OverlayEntry.close() }
    }

    Column {
        id: column
        x: 24
        width: parent.width - 48

        FreeTextFormField {
            id: usernameField
            objectName: "profileInfoUsername"
            label: Tr.t("username")
            // Characters as a reader counts them: an emoji or a flag is one.
            field.validator: GraphemeLimit { maximum: 20 }
            text: sheet.form ? sheet.form.username : ""
            errorText: sheet.form ? sheet.form.usernameError : ""
            field.onTextEdited: sheet.form.username = field.text
            trailing: Component {
                ThemedText {
                    width: usernameField.width
                    horizontalAlignment: Text.AlignRight
                    textStyle: Theme.bodySmall
                    text: usernameField.field.validator.count(usernameField.text) + "/20"
                }
            }
        }
        Item { width: 1; height: 10 }
        ThemedText { textStyle: Theme.bodySmall; text: Tr.t("dateOfBirth") }
        Item { width: 1; height: 5 }
        Rectangle {
            objectName: "profileInfoBirthday"
            width: parent.width
            height: 48
            radius: 2
            color: "transparent"
            border.width: 1
            border.color: Theme.textFieldBorder
            ThemedText {
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                textStyle: Theme.bodyLarge
                text: sheet.form ? sheet.form.birthdayText : ""
            }
            MouseArea { anchors.fill: parent; onClicked: sheet.form.openDatePicker() }
        }
        Item { width: 1; height: 20 }
        ThemedText { textStyle: Theme.bodySmall; text: Tr.t("gender") }
        Item { width: 1; height: 8 }
        Row {
            width: parent.width
            Repeater {
                model: 3
                delegate: Item {
                    id: option
                    required property int index
                    objectName: "profileInfoGender_" + index
                    readonly property bool checked: sheet.form !== null && sheet.form.genderIndex === index
                    width: column.width / 3
                    height: 56
                    MouseArea { anchors.fill: parent; onClicked: sheet.form.selectGender(option.index) }
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 4
                        width: 20; height: 20; radius: 10
                        color: "transparent"
                        border.width: 2
                        border.color: option.checked ? Theme.primary : Theme.outline
                        Rectangle {
                            anchors.centerIn: parent
                            width: 10; height: 10; radius: 5
                            visible: option.checked
                            color: Theme.primary
                        }
                    }
                    ThemedText {
                        y: 30
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        textStyle: Theme.bodyMedium
                        text: sheet.form ? sheet.form.genderLabel(option.index) : ""
                    }
                }
            }
        }
        Item { width: 1; height: 20 }
        ThemedText { textStyle: Theme.bodySmall; text: Tr.t("mbti") }
        Item { width: 1; height: 6 }
        Rectangle {
            objectName: "profileInfoMbti"
            width: parent.width
            height: 48
            radius: 2
            color: "transparent"
            border.width: 1
            border.color: Theme.textFieldBorder
            ThemedText {
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                textStyle: Theme.bodyLarge
                text: sheet.form ? sheet.form.mbti : ""
            }
            MouseArea { anchors.fill: parent; onClicked: sheet.form.openMbtiPicker() }
        }
        Item { width: 1; height: 20 }
        Rectangle {
            id: saveButton
            objectName: "profileInfoSave"
            readonly property string state_: sheet.form ? sheet.form.saveState : "idle"
            anchors.horizontalCenter: parent.horizontalCenter
            width: state_ === "idle" ? Math.max(160, saveLabel.implicitWidth + 48) : 48
            height: 48
            radius: 24
            color: state_ === "failure" ? Theme.error : Theme.filledButtonBackground
            Behavior on width { NumberAnimation { duration: 250 } }
            Behavior on color { ColorAnimation { duration: 250 } }
            ThemedText {
                id: saveLabel
                anchors.centerIn: parent
                opacity: saveButton.state_ === "idle" ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 250 } }
                textStyle: Theme.labelLarge
                color: Theme.filledButtonForeground
                text: Tr.t("save")
            }
            ProgressRing {
                anchors.centerIn: parent
                visible: saveButton.state_ === "busy"
                width: 16
                height: 16
                strokeWidth: 2
                color: Theme.filledButtonForeground
            }
            Icon {
                objectName: "profileInfoSaveMark"
                anchors.centerIn: parent
                visible: saveButton.state_ === "success" || saveButton.state_ === "failure"
                codePoint: saveButton.state_ === "success" ? 0xE5CA : 0xE000
                color: saveButton.state_ === "failure" ? Theme.onError : Theme.filledButtonForeground
            }
            MouseArea {
                anchors.fill: parent
                enabled: saveButton.state_ === "idle"
                onClicked: {
                    usernameField.field.focus = false
                    sheet.form.save()
                }
            }
        }
        Item { width: 1; height: 28 }
    }
}
