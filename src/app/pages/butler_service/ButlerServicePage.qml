import QtQuick
import QtQuick.Controls.Basic
import Marovine

// The bot-service page: what Tendro is, the generate button, the token to copy and the hint. The
// state goes with the page: reopening it shows no token.
Rectangle {
    id: page
    objectName: "butlerServicePage"
    color: Theme.pageBackground
    signal backRequested

    ButlerServiceRegistration {
        id: registration
    }
    readonly property ButlerServiceLogic logic: registration.logic

    PageAppBar {
        id: appBar
        width: parent.width
        title: Tr.t("tendroService")
        backButton.objectName: "butlerServiceBack"
        onBackRequested: page.backRequested()
    }
    Flickable {
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: column.implicitHeight + 32
        clip: true

        Column {
            id: column
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 16

            ThemedText {
                width: parent.width
                wrapMode: Text.Wrap
                textStyle: Theme.bodyLarge
                text: Tr.t("tendroServiceIntro")
            }
            ThemedText {
                objectName: "butlerServiceError"
                visible: page.logic !== null && page.logic.error !== ""
                width: parent.width
                wrapMode: Text.Wrap
                textStyle: Theme.bodyMedium
                color: Theme.error
                text: page.logic ? page.logic.error : ""
            }
            Rectangle {
                id: generate
                objectName: "butlerServiceGenerate"
                readonly property bool busy: page.logic !== null && page.logic.generating
                width: parent.width
                height: 40
                radius: 20
                color: Theme.filledButtonBackground
                opacity: busy ? 0.6 : 1
                Accessible.role: Accessible.Button
                Accessible.name: Tr.t("tendroServiceGenerateToken")
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    Item {
                        width: 18
                        height: 18
                        anchors.verticalCenter: parent.verticalCenter
                        Icon {
                            anchors.centerIn: parent
                            visible: !generate.busy
                            codePoint: 0xE73C
                            size: 18
                            color: Theme.filledButtonForeground
                        }
                        BusyIndicator {
                            objectName: "butlerServiceSpinner"
                            anchors.fill: parent
                            visible: generate.busy
                            running: Decorations.mayRun && visible
                        }
                    }
                    ThemedText {
                        anchors.verticalCenter: parent.verticalCenter
                        textStyle: Theme.labelLarge
                        color: Theme.filledButtonForeground
                        text: Tr.t("tendroServiceGenerateToken")
                    }
                }
                TapHandler {
                    enabled: !generate.busy
                    onTapped: page.logic.generateToken()
                }
            }
            TextEdit {
                objectName: "butlerServiceToken"
                visible: page.logic !== null && page.logic.token !== ""
                width: parent.width
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.WrapAnywhere
                font.family: Theme.bodySmall.family
                font.pointSize: Theme.bodySmall.pointSize
                color: Theme.onSurface
                selectionColor: Theme.withOpacity(Theme.primary, 0.3)
                selectedTextColor: Theme.onSurface
                text: page.logic ? page.logic.token : ""
            }
            Rectangle {
                objectName: "butlerServiceCopy"
                visible: page.logic !== null && page.logic.token !== ""
                width: parent.width
                height: 40
                radius: 20
                color: "transparent"
                border.width: 1
                border.color: Theme.outline
                Accessible.role: Accessible.Button
                Accessible.name: Tr.t("tendroServiceCopy")
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        codePoint: 0xE14D
                        size: 18
                        color: Theme.primary
                    }
                    ThemedText {
                        anchors.verticalCenter: parent.verticalCenter
                        textStyle: Theme.labelLarge
                        color: Theme.primary
                        text: Tr.t("tendroServiceCopy")
                    }
                }
                TapHandler { onTapped: page.logic.copyToken() }
            }
            ThemedText {
                width: parent.width
                wrapMode: Text.Wrap
                textStyle: Theme.bodySmall
                color: Theme.onSurfaceVariant
                text: Tr.t("tendroServiceHint")
            }
        }
    }
}
