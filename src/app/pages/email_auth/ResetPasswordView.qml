import QtQuick
import QtQuick.Controls.Basic as Basic
import Marovine

// Two steps that cross-fade: the address to send the link to, then where it went.
Item {
    id: view
    property ResetPasswordLogic logic: null
    readonly property int step: logic ? logic.step : 1
    signal done

    implicitHeight: Math.max(first.implicitHeight, second.implicitHeight) + 32

    Column {
        id: first
        objectName: "resetStepOne"
        x: 24
        y: 8
        width: parent.width - 48
        spacing: 16
        opacity: view.step === 1 ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 120 } }

        ThemedText {
            width: parent.width
            wrapMode: Text.Wrap
            textStyle: Theme.titleLarge
            text: Tr.t("passwordResetStep1")
        }
        FreeTextFormField {
            objectName: "resetEmailField"
            label: Tr.t("enterEmail")
            inputMethodHints: Qt.ImhEmailCharactersOnly
            readOnly: view.logic !== null && view.logic.emailReadOnly
            field.activeFocusOnPress: !readOnly
            text: view.logic ? view.logic.email : ""
            errorText: view.logic ? view.logic.emailError : ""
            field.onTextEdited: view.logic.email = field.text
        }
        ShadowButton {
            objectName: "resetNextButton"
            width: parent.width
            label: Tr.t("next")
            leading: Component { Item { width: 24; height: 24 } }
            onClicked: view.logic.nextPressed()
        }
    }
    Column {
        id: second
        objectName: "resetStepTwo"
        x: 24
        y: 8
        width: parent.width - 48
        spacing: 16
        opacity: view.step === 2 ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 120 } }

        ThemedText {
            width: parent.width
            wrapMode: Text.Wrap
            textStyle: Theme.titleLarge
            text: Tr.t("passwordResetStep2")
        }
        ThemedText {
            width: parent.width
            wrapMode: Text.Wrap
            text: Tr.t("weHaveSentAResetLinkToYou")
        }
        EmphasisLine {
            objectName: "resetSentLine"
            width: parent.width
            textStyle: Theme.bodyMedium
            emphasisStyle: Theme.bodyMedium
            emphasisWeight: 700
            before: Tr.t("resetLinkSentTipP1")
            emphasis: view.logic ? view.logic.email.trim() : ""
            after: Tr.t("resetLinkSentTipP2")
        }
        Basic.Button {
            objectName: "resetOkButton"
            anchors.right: parent.right
            text: Tr.t("ok")
            font.family: Theme.labelLarge.family
            font.pointSize: Theme.labelLarge.pointSize
            palette.buttonText: Theme.filledButtonForeground
            background: Rectangle {
                implicitWidth: 88
                implicitHeight: 40
                radius: 20
                color: Theme.filledButtonBackground
            }
            onClicked: view.done()
        }
    }

}
