import QtQuick
import Marovine

// A password field of the account forms: hidden until the eye beside it shows it, and, when
// `forgotLink` is set, the way to the reset-password sheet under it.
Column {
    id: password
    property string label: ""
    property string text: ""
    property string errorText: ""
    property bool shown: false
    property bool forgotLink: true
    signal edited(string text)
    signal toggled
    signal forgotPressed

    width: parent ? parent.width : implicitWidth
    spacing: 4

    FreeTextFormField {
        id: input
        objectName: password.objectName + "Input"
        label: password.label
        obscure: !password.shown
        autocorrect: false
        inputMethodHints: Qt.ImhSensitiveData
        text: password.text
        errorText: password.errorText
        field.rightPadding: Theme.textFieldPaddingH + 36
        field.onTextEdited: password.edited(input.field.text)

        MouseArea {
            objectName: password.objectName + "Eye"
            parent: input.field
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 36
            height: 36
            cursorShape: Qt.PointingHandCursor
            onClicked: password.toggled()
            Icon {
                anchors.centerIn: parent
                codePoint: password.shown ? 0xE8F4 : 0xE8F5
                size: 20
                color: Theme.withOpacity(Theme.onSurface, 0.5)
            }
        }
    }
    ThemedText {
        objectName: password.objectName + "Forgot"
        visible: password.forgotLink
        anchors.right: parent.right
        textStyle: Theme.bodySmall
        color: Theme.primary
        text: Tr.t("forgotPassword")
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: password.forgotPressed()
        }
    }
}
