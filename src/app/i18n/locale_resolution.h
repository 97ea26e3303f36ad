#pragma once

#include <QList>
#include <QLocale>
#include <QString>
#include <functional>

#include "app/i18n/translator.h"

namespace mrv {

namespace platform {
class Preferences;
}

// Which locale the app starts in: the member's saved language, else the device's, matched to the
// built-in tables or to an installed language pack, else American English.

// Whether a language pack is installed under a tag.
using PackInstalled = std::function<bool(const QString& tag)>;

// The thirteen locales with tables of their own, in their fixed order.
const QList<TranslationLocale>& builtInLocales();

// A language code in its current form ("iw" → "he", "in" → "id"), lower case.
QString canonicalLanguageCode(const QString& code);
// The "C" locale reads as en_US.
TranslationLocale fromQLocale(const QLocale& locale);

// Same language and country, else same language, among the built-in locales; else an installed
// pack for the language (a locale without country); else en_US.
TranslationLocale matchSupported(const TranslationLocale& locale,
                                 const PackInstalled& isPackInstalled);

// The saved "locale" preference when it names a language (no store reads as none), else the
// device's locale; matched as above.
TranslationLocale restoreLanguage(const platform::Preferences* prefs, const QLocale& device,
                                  const PackInstalled& isPackInstalled);

// The built-in locales, then one per installed pack whose language Qt's own texts know.
QList<TranslationLocale> supportedLocales(const QStringList& installedPackTags);

// The locale of Qt's own texts (dates, system labels): for each preferred locale in order, the
// first supported one with the same language and country, else with the same language; en_US
// when none matches or nothing is preferred.
TranslationLocale resolveLocaleList(const QList<TranslationLocale>& preferred,
                                    const QList<TranslationLocale>& supported);

}  // namespace mrv
