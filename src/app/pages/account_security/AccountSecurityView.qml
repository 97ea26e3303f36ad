import QtQuick
import Marovine

// The rows that open the change forms, the investor agreement while there is one, and the way to
// delete the account at the foot of the page.
Item {
    id: view
    objectName: "accountSecurityView"
    property AccountSecurityLogic logic: null

    Flickable {
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: deleteButton.top
        contentHeight: rows.implicitHeight
        clip: true

        Column {
            id: rows
            width: parent.width

            AccountRow {
                objectName: "passwordResetRow"
                title: Tr.t("passwordReset")
                onTapped: view.logic.openPasswordResetForm()
            }
            AccountRow {
                objectName: "mobileResetRow"
                title: Tr.t("mobileReset")
                onTapped: view.logic.openPhoneResetForm()
            }
            AccountRow {
                objectName: "emailResetRow"
                title: Tr.t("emailReset")
                onTapped: view.logic.openEmailResetForm()
            }
            AccountRow {
                objectName: "publicIdRow"
                title: Tr.t("changePublicId")
                onTapped: view.logic.openPublicIdForm()
            }
            AccountRow {
                objectName: "investorAgreementRow"
                visible: view.logic !== null && view.logic.hasInvestorAgreement
                title: Tr.t("investorAgreement")
                subtitle: view.logic ? view.logic.investorAgreementSubtitle : ""
                onTapped: view.logic.investorAgreementTapped()
            }
        }
    }
    ContinueButton {
        id: deleteButton
        objectName: "deleteAccountButton"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        active: false
        text: Tr.t("deleteAccount")
        onClicked: view.logic.openDeleteAccountForm()
    }
}
