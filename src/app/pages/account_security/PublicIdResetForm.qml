import QtQuick
import Marovine

// The public id sheet: the id, kept to ASCII letters and digits in lower case as it is typed.
Item {
    id: form
    objectName: "publicIdResetForm"
    readonly property PublicIdResetFormLogic logic: registration.logic
    implicitHeight: column.implicitHeight + 32

    PublicIdResetFormRegistration {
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
            text: Tr.t("changePublicId")
        }
        FreeTextFormField {
            id: idField
            objectName: "publicIdField"
            label: Tr.t("enterNewPublicId")
            autocorrect: false
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhPreferLowercase
            text: form.logic ? form.logic.publicId : ""
            errorText: form.logic ? form.logic.publicIdError : ""
            field.onTextEdited: {
                const formatted = form.logic.edit(field.text, field.cursorPosition)
                if (field.text !== formatted.text) field.text = formatted.text
                field.cursorPosition = formatted.cursor
            }
        }
        ContinueButton {
            objectName: "publicIdOkButton"
            x: -16
            width: parent.width + 32
            text: Tr.t("ok")
            onClicked: {
                form.forceActiveFocus()
                form.logic.okPressed()
            }
        }
    }
}
