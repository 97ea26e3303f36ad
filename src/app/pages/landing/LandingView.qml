import QtQuick
import Marovine

// The hero (the configured slideshow or colour, fading into the surface), the slogan, the
// sign-in buttons and the agreement line.
Item {
    id: view
    objectName: "landingView"
    property LandingLogic logic: null
    readonly property bool solid: logic !== null && logic.backgroundMode === "solid"
    readonly property color lowerColor: solid ? LandingBackgroundPalette.colorAt(logic.solidColorIndex)
                                              : Theme.surface

    Rectangle {
        objectName: "landingLowerArea"
        anchors.fill: parent
        color: view.lowerColor
    }
    LandingHero {
        id: hero
        width: parent.width
        height: width * 4 / 3
        logic: view.logic
    }

    LandingSlogan {
        x: 28
        y: view.height * 0.3
        width: parent.width - 56
    }

    Flickable {
        id: buttons
        objectName: "landingButtons"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Math.min(buttonColumn.implicitHeight, view.height * 0.6)
        contentHeight: buttonColumn.implicitHeight
        interactive: contentHeight > height
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: buttonColumn
            x: 30
            width: parent.width - 60
            spacing: 12
            bottomPadding: 16

            LandingProviderButton {
                objectName: "landing_sign_in_with_apple"
                label: Tr.t("signInWithApple")
                source: "qrc:/marovine/mrvn_apple_icon.svg"
                iconSize: 24
                busy: view.logic !== null && view.logic.appleBusy
                available: view.logic !== null && view.logic.appleAvailable
                onClicked: view.logic.signInWithApple()
            }
            LandingProviderButton {
                objectName: "landing_sign_in_with_google"
                label: Tr.t("signInWithGoogle")
                source: "qrc:/marovine/mrvn_google_icon.svg"
                iconSize: 20
                busy: view.logic !== null && view.logic.googleBusy
                available: view.logic !== null && view.logic.googleAvailable
                onClicked: view.logic.signInWithGoogle()
            }
            LandingProviderButton {
                objectName: "landing_sign_in_with_telegram"
                label: Tr.t("signInWithTelegram")
                source: "qrc:/marovine/telegram-2.svg"
                iconSize: 26
                nudge: -3
                busy: view.logic !== null && view.logic.telegramBusy
                available: view.logic !== null && view.logic.telegramAvailable
                onClicked: view.logic.signInWithTelegram()
            }
            LandingProviderButton {
                objectName: "landing_sign_in_with_facebook"
                label: Tr.t("signInWithFacebook")
                source: "qrc:/marovine/facebook_icon_outer.svg"
                innerSource: "qrc:/marovine/facebook_icon_inner.svg"
                iconSize: 32
                nudge: -3
                busy: view.logic !== null && view.logic.facebookBusy
                available: view.logic !== null && view.logic.facebookAvailable
                onClicked: view.logic.signInWithFacebook()
            }
            ShadowButton {
                objectName: "landing_sign_in_with_email"
                width: parent.width
                label: Tr.t("signInWithEmail")
                foreground: Theme.onSurface
                leading: Component {
                    Icon { codePoint: 0xE159; size: 24; color: Theme.onSurface }
                }
                onClicked: view.logic.openEmailSignIn()
            }
            LandingAgreement {
                width: parent.width
                topPadding: 8
                onPolicyRequested: view.logic.openPolicy()
            }
        }
    }
}
