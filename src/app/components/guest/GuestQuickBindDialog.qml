import QtQuick
import QtQuick.Controls.Basic
import Marovine

// Right after a guest join: keep it by becoming a member, by phone or by e-mail, or later.
Item {
    id: dialog
    objectName: "guestQuickBindDialog"
    property QtObject logic: null
    readonly property int step: logic ? logic.step : 0
    readonly property bool busy: logic ? logic.busy : false

    implicitHeight: column.implicitHeight

    component Field: TextField {
        width: parent ? parent.width : 0
        enabled: !dialog.busy
        placeholderTextColor: Theme.withOpacity(Theme.onSurface, 0.5)
        color: Theme.onSurface
        font.family: Theme.bodyLarge.family
        font.pixelSize: Theme.bodyLarge.size
        background: Rectangle {
            radius: 8
            color: "transparent"
            border.color: parent.activeFocus ? Theme.primary : Theme.outline
        }
    }
    component FilledButton: Rectangle {
        property alias text: label.text
        signal clicked
        width: Math.max(120, label.implicitWidth + 32)
        height: 40
        radius: 20
        color: dialog.busy ? Theme.surfaceContainerHigh : Theme.primary
        ThemedText {
            id: label
            anchors.centerIn: parent
            textStyle: Theme.labelLarge
            color: dialog.busy ? Theme.onSurfaceVariant : Theme.onPrimary
        }
        TapHandler { onTapped: if (!dialog.busy) parent.clicked() }
    }

    // A new step fades in.
    onStepChanged: if (Decorations.mayRun) fade.restart()

    Column {
        id: column
        x: 24
        width: parent.width - 48
        spacing: 16

        NumberAnimation on opacity {
            id: fade
            running: false
            from: 0
            to: 1
            duration: 200
        }

        // The title row: the success mark, or a way back and the step's title.
        Item {
            width: parent.width
            height: 40
            Icon {
                visible: dialog.step === GuestQuickBindLogic.Success
                anchors.verticalCenter: parent.verticalCenter
                codePoint: 0xE86C
                size: 32
                color: Theme.primary
            }
            Icon {
                objectName: "quickBindBack"
                visible: dialog.step !== GuestQuickBindLogic.Success
                anchors.verticalCenter: parent.verticalCenter
                codePoint: 58090
                color: Theme.onSurface
                TapHandler { onTapped: dialog.logic.back() }
            }
            ThemedText {
                x: 44
                width: parent.width - 44
                anchors.verticalCenter: parent.verticalCenter
                textStyle: Theme.titleMedium
                elide: Text.ElideRight
                text: [Tr.t("guestSignupPrefillTitle"), Tr.t("guestSignupQuickBindPhoneTitle"),
                       Tr.t("verificationCode"), Tr.t("guestSignupQuickBindEmailTitle")][dialog.step]
            }
        }

        // Success: the choices.
        Column {
            width: parent.width
            spacing: 16
            visible: dialog.step === GuestQuickBindLogic.Success
            ThemedText {
                width: parent.width
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                text: dialog.logic ? dialog.logic.body : ""
            }
            Flow {
                width: parent.width
                layoutDirection: Qt.RightToLeft
                spacing: 8
                FilledButton {
                    objectName: "quickBindPhone"
                    text: Tr.t("guestSignupPrefillPhone")
                    onClicked: dialog.logic.goTo(GuestQuickBindLogic.PhoneInput)
                }
                SheetTextButton {
                    objectName: "quickBindEmail"
                    text: Tr.t("guestSignupPrefillEmail")
                    onClicked: dialog.logic.goTo(GuestQuickBindLogic.EmailInput)
                }
                SheetTextButton {
                    objectName: "quickBindLater"
                    text: Tr.t("guestSignupPrefillLater")
                    onClicked: dialog.logic.later()
                }
            }
        }

        // Phone number.
        Column {
            width: parent.width
            spacing: 16
            visible: dialog.step === GuestQuickBindLogic.PhoneInput
            ThemedText {
                width: parent.width
                wrapMode: Text.Wrap
                color: Theme.onSurfaceVariant
                text: Tr.t("guestSignupQuickBindPhoneSubtitle")
            }
            PhoneNumberField {
                width: parent.width
                enabled: !dialog.busy
                countryButton.objectName: "quickBindCountry"
                countryLabel.objectName: "quickBindCountryLabel"
                numberField.objectName: "quickBindPhoneNumber"
                placeholderText: Tr.t("enterPhoneNumber")
                country: dialog.logic ? dialog.logic.country : ""
                dialCode: dialog.logic ? dialog.logic.dialCode : 0
                nationalNumber: dialog.logic ? dialog.logic.nationalNumber : ""
                errorText: dialog.logic ? dialog.logic.phoneError : ""
                onCountryPressed: dialog.logic.openCountryPicker()
                onEdited: (text) => dialog.logic.nationalNumber = text
            }
            FilledButton {
                objectName: "quickBindSendCode"
                anchors.right: parent.right
                text: Tr.t("guestSignupQuickBindSendCode")
                onClicked: dialog.logic.sendPhoneCode()
            }
        }

        // The SMS code.
        Column {
            width: parent.width
            spacing: 16
            visible: dialog.step === GuestQuickBindLogic.PhoneOtp
            ThemedText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: Tr.t("enterCodeSentTo") + "\n" + (dialog.logic ? dialog.logic.phoneNumber : "")
            }
            CodeCells {
                id: code
                objectName: "quickBindCode"
                anchors.horizontalCenter: parent.horizontalCenter
                enabled: !dialog.busy
                onEdited: (text) => {
                    code.code = text
                    if (text.length === 6) {
                        dialog.logic.verifyCode(text)
                        code.releaseFocus()
                    }
                }
            }
            Connections {
                target: dialog.logic
                function onChanged() {
                    if (dialog.step !== GuestQuickBindLogic.PhoneOtp) code.code = ""
                }
            }
        }

        // E-mail and password.
        Column {
            width: parent.width
            spacing: 12
            visible: dialog.step === GuestQuickBindLogic.EmailInput
            ThemedText {
                width: parent.width
                wrapMode: Text.Wrap
                color: Theme.onSurfaceVariant
                text: Tr.t("guestSignupQuickBindEmailSubtitle")
            }
            Field {
                id: email
                objectName: "quickBindEmailAddress"
                placeholderText: Tr.t("email")
                inputMethodHints: Qt.ImhEmailCharactersOnly
            }
            Field {
                id: password
                objectName: "quickBindPassword"
                property bool shown: false
                placeholderText: Tr.t("password")
                echoMode: shown ? TextInput.Normal : TextInput.Password
                rightPadding: 44
                PasswordEye {
                    objectName: "quickBindPasswordEye"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visibleText: password.shown
                    onToggled: password.shown = !password.shown
                }
            }
            Field {
                id: confirmation
                objectName: "quickBindConfirmation"
                property bool shown: false
                placeholderText: Tr.t("verifyPassword")
                echoMode: shown ? TextInput.Normal : TextInput.Password
                rightPadding: 44
                PasswordEye {
                    objectName: "quickBindConfirmationEye"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visibleText: confirmation.shown
                    onToggled: confirmation.shown = !confirmation.shown
                }
            }
            FilledButton {
                objectName: "quickBindEmailContinue"
                anchors.right: parent.right
                text: Tr.t("guestSignupQuickBindEmailContinue")
                onClicked: dialog.logic.submitEmail(email.text, password.text, confirmation.text)
            }
        }
    }

    // Busy: a veil that takes every tap.
    Rectangle {
        anchors.fill: parent
        visible: dialog.busy
        color: Theme.withOpacity(Theme.surface, 0.6)
        BusyIndicator { anchors.centerIn: parent; running: Decorations.mayRun && parent.visible }
        MouseArea { anchors.fill: parent }
    }
}
