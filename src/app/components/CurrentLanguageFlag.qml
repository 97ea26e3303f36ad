import QtQuick
import Marovine

// The flag of the app's language (its country, else the flag of the language itself).
CountryFlag {
    width: 38
    height: 28
    globeSize: 17.36
    code: CurrentLanguageFlagCodes.countryFor(Tr.locale)
}
