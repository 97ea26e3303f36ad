import QtQuick
import Marovine

// The reset-password sheet: its own controller for as long as the sheet is open.
Item {
    id: dialog
    objectName: "resetPasswordDialog"
    implicitHeight: view.implicitHeight

    ResetPasswordRegistration {
        id: registration
    }
    ResetPasswordView {
        id: view
        width: parent.width
        logic: registration.logic
        onDone: dialog.OverlayEntry.close()
    }
}
