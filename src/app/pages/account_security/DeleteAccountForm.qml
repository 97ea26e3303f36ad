import QtQuick
import Marovine

// The deletion sheet: the password, what deletion means, and the button that deletes at once.
Item {
    id: form
    objectName: "deleteAccountForm"
    readonly property DeleteAccountFormLogic logic: registration.logic
    implicitHeight: column.implicitHeight + 32

    DeleteAccountFormRegistration {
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
            text: Tr.t("deleteAccount")
        }
        FormPasswordField {
            objectName: "deletePassword"
            label: Tr.t("enterPassword")
            text: form.logic ? form.logic.password : ""
            shown: form.logic !== null && form.logic.passwordVisible
            onEdited: (text) => form.logic.password = text
            onToggled: form.logic.togglePasswordVisibility()
            onForgotPressed: form.logic.openResetPassword()
        }
        ThemedText {
            width: parent.width
            wrapMode: Text.Wrap
            textStyle: Theme.titleMedium
            text: Tr.t("accountDeletionDialogTitle")
        }
        ThemedText {
            width: parent.width
            wrapMode: Text.Wrap
            textStyle: Theme.bodyMedium
            color: Theme.onSurfaceVariant
            text: Tr.t("accountDeletionDialogBody")
        }
        Rectangle {
            objectName: "deleteConfirmButton"
            width: parent.width
            height: 48
            radius: 24
            color: Theme.error
            ThemedText {
                anchors.centerIn: parent
                width: parent.width - 32
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                textStyle: Theme.titleSmall
                color: Theme.onError
                text: Tr.t("accountDeletionConfirmButton")
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: form.logic.confirmPressed()
            }
        }
    }
}
