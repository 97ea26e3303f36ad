import QtQuick
import Marovine

// Where the code went, the six cells, and the way to a new code.
Item {
    id: view
    objectName: "verificationCodeView"
    property VerificationCodeLogic logic: null

    Column {
        x: 24
        y: 32
        width: parent.width - 48
        spacing: 8

        ThemedText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            textStyle: Theme.bodySmall
            text: Tr.t("enterCodeSentTo")
        }
        ThemedText {
            objectName: "verificationPhone"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            textStyle: Theme.bodyLarge
            text: view.logic ? view.logic.phone : ""
        }
        Item { width: 1; height: 40 }
        CodeCells {
            anchors.horizontalCenter: parent.horizontalCenter
            code: view.logic ? view.logic.code : ""
            onEdited: (text) => view.logic.code = text
        }
        Item { width: 1; height: 24 }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            ThemedText { textStyle: Theme.bodySmall; text: Tr.t("didntReceiveTheCode") }
            ThemedText {
                objectName: "resendCodeLink"
                textStyle: Theme.bodySmall
                color: Theme.primary
                font.underline: true
                text: Tr.t("resendCode")
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: view.logic.resendPressed()
                }
            }
        }
    }
}
