import QtQuick
import Marovine

// The logo tinted with the on-surface colour, a short divider, the slogan and the breathing
// heading, both with a faint shadow.
Column {
    id: slogan
    spacing: 12

    TintedSvg {
        objectName: "landingLogo"
        width: 160
        height: 54
        source: "qrc:/marovine/mrvn_logo_primary.svg"
        color: Theme.onSurface
        fit: TintedSvg.Contain
    }
    Rectangle {
        width: 48
        height: 2
        radius: 1
        color: Theme.withOpacity(Theme.onSurface, 0.4)
    }
    ShadowedText {
        objectName: "landingSlogan"
        width: parent.width
        textStyle: Theme.bodyLarge
        text: Tr.t("slogan")
    }
    BreathingFade {
        minimumOpacity: 0.45
        period: 1000
        ShadowedText {
            objectName: "landingSloganHeading"
            width: slogan.width
            textStyle: Theme.headlineMedium
            font.weight: Font.DemiBold
            text: Tr.t("sloganHeading")
        }
    }

    component ShadowedText: RaisedText {
        wrapMode: Text.Wrap
    }
}
