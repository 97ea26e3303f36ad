import QtQuick
import Marovine

// "By continuing, you agree to our Terms of Service & Privacy Policy.", both links to the policy
// page.
Flow {
    id: line
    signal policyRequested

    ThemedText { textStyle: Theme.labelSmall; text: Tr.t("agreementTipP1") }
    PolicyLink { objectName: "landingTermsLink"; text: Tr.t("termOfService") }
    ThemedText { textStyle: Theme.labelSmall; text: " & " }
    PolicyLink { objectName: "landingPrivacyLink"; text: Tr.t("privacyPolicy") }
    ThemedText { textStyle: Theme.labelSmall; text: "." }

    component PolicyLink: ThemedText {
        textStyle: Theme.labelSmall
        font.underline: true
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: line.policyRequested()
        }
    }
}
