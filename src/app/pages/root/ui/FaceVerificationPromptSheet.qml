import QtQuick
import Marovine

// Asks an unverified member to verify the face on the cover photo: what it takes, what it brings,
// and two answers. Closes with "verify" for the verification page, or "later".
Column {
    id: sheet
    objectName: "faceVerificationPromptSheet"
    width: parent ? parent.width : implicitWidth
    topPadding: 8
    bottomPadding: 20
    spacing: 12

    Icon {
        anchors.horizontalCenter: parent.horizontalCenter
        size: 64
        codePoint: 0xe8e8
        color: Theme.primary
    }
    ThemedText {
        x: 24
        width: sheet.width - 48
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textStyle: Theme.titleLarge
        text: Tr.t("getCoverPhotoVerified")
    }
    ThemedText {
        x: 24
        width: sheet.width - 48
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textStyle: Theme.bodyMedium
        color: Theme.onSurfaceVariant
        text: Tr.t("takeOnlyAFewSeconds")
    }

    Column {
        x: 32
        width: sheet.width - 64
        spacing: 10
        topPadding: 4
        bottomPadding: 4
        Repeater {
            model: [
                { key: "verifiedBadgeAndMoreTrustworthiness", glyph: 0xef76 },
                { key: "abilityToPublishPublicInvitations", glyph: 0xe80b },
                { key: "moreApprovalsFromInvitationHosts", glyph: 0xe8dc }
            ]
            delegate: Row {
                required property var modelData
                width: parent.width
                spacing: 12
                Icon {
                    id: benefitIcon
                    codePoint: modelData.glyph
                    color: Theme.primary
                }
                ThemedText {
                    objectName: "faceVerificationBenefit_" + modelData.key
                    width: parent.width - benefitIcon.width - 12
                    anchors.verticalCenter: parent.verticalCenter
                    wrapMode: Text.Wrap
                    textStyle: Theme.bodyLarge
                    text: Tr.t(modelData.key)
                }
            }
        }
    }

    Row {
        id: answers
        x: 24
        width: sheet.width - 48
        spacing: 12
        readonly property real buttonWidth: (width - spacing) / 2

        Rectangle {
            objectName: "faceVerificationLater"
            width: answers.buttonWidth
            height: 44
            radius: 22
            color: Theme.surfaceContainerHighest
            ThemedText {
                anchors.centerIn: parent
                width: parent.width - 24
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                textStyle: Theme.labelLarge
                color: Theme.onSurface
                text: Tr.t("later")
            }
            TapHandler { onTapped: sheet.OverlayEntry.close("later") }
            Accessible.role: Accessible.Button
            Accessible.name: Tr.t("later")
        }
        Rectangle {
            objectName: "faceVerificationVerifyNow"
            width: answers.buttonWidth
            height: 44
            radius: 22
            color: Theme.primary
            ThemedText {
                anchors.centerIn: parent
                width: parent.width - 24
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                textStyle: Theme.labelLarge
                color: Theme.onPrimary
                text: Tr.t("verifyNow")
            }
            TapHandler { onTapped: sheet.OverlayEntry.close("verify") }
            Accessible.role: Accessible.Button
            Accessible.name: Tr.t("verifyNow")
        }
    }

    ThemedText {
        x: 24
        width: sheet.width - 48
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textStyle: Theme.bodySmall
        color: Theme.onSurfaceVariant
        text: Tr.t("capturedImageWillOnlyBeUsedForVerification")
    }
}
