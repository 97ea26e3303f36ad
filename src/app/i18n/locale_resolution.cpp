/*
 * Turns a saved tag, a device locale or a list of preferred locales into a locale the app can
 * show. Language and country codes are first brought to one form, then compared with the built-in
 * locales, then with installed packs, and English is the last resort. `restoreLanguage` feeds
 * `matchSupported` for the app's own texts, while `supportedLocales` supplies candidates that
 * `resolveLocaleList` can choose from for Qt's texts.
 */
#include "app/i18n/locale_resolution.h"

#include <optional>

#include "app/i18n/language_catalog.h"
#include "app/i18n/saved_language_tag.h"
#include "platform/prefs/preferences.h"

namespace mrv {
namespace {

const TranslationLocale kEnglishUs{QStringLiteral("en"), QStringLiteral("US")};

QString canonicalCountryCode(const QString& code) {
  if (code.isEmpty()) return code;
  const QLocale::Territory territory = QLocale::codeToTerritory(code);
  // A code Qt does not know is kept in upper case rather than dropped, so two equal unknown codes
  // still compare equal.
  return territory == QLocale::AnyTerritory ? code.toUpper() : QLocale::territoryToCode(territory);
}

TranslationLocale canonical(const TranslationLocale& locale) {
  return {canonicalLanguageCode(locale.language), canonicalCountryCode(locale.country)};
}

// Same language and country, else the first with the same language.
std::optional<TranslationLocale> closestIn(const QList<TranslationLocale>& candidates,
                                           const TranslationLocale& wanted) {
  // The exact pass must finish before the language-only pass. Among the built-in locales zh_TW
  // then finds itself although zh_CN comes earlier, while zh_HK has no exact match and gets zh_CN,
  // the first "zh".
  for (const TranslationLocale& candidate : candidates) {
    if (candidate.language == wanted.language && candidate.country == wanted.country)
      return candidate;
  }
  for (const TranslationLocale& candidate : candidates) {
    if (candidate.language == wanted.language) return candidate;
  }
  return std::nullopt;
}

}  // namespace

const QList<TranslationLocale>& builtInLocales() {
  static const QList<TranslationLocale> locales = [] {
    QList<TranslationLocale> list;
    // The order counts: `closestIn` takes the first entry of a language when the country does not
    // match, so moving zh_TW ahead of zh_CN would change what other Chinese locales get.
    for (const char* name : {"en_US", "zh_CN", "zh_TW", "ja_JP", "ko_KR", "de_DE", "es_ES", "fr_FR",
                             "pt_BR", "ru_RU", "sv_SE", "fi_FI", "et_EE"}) {
      list.append(TranslationLocale::fromName(QString::fromLatin1(name)));
    }
    return list;
  }();
  return locales;
}

QString canonicalLanguageCode(const QString& code) {
  QString lower = code.trimmed().toLower();
  if (lower.isEmpty()) return lower;
  // Qt knows the retired codes under their current languages.
  const QLocale::Language language = QLocale::codeToLanguage(lower);
  // A code Qt cannot place is returned trimmed and in lower case, so a pack for a language unknown
  // to Qt can still be found under it.
  if (language == QLocale::AnyLanguage || language == QLocale::C) return lower;
  // The two-letter code is preferred, so "deu" becomes "de" and matches the built-in locale; a
  // language without one, such as "fil", keeps its longer code.
  return QLocale::languageToCode(language, QLocale::ISO639Part1).isEmpty()
             ? QLocale::languageToCode(language)
             : QLocale::languageToCode(language, QLocale::ISO639Part1);
}

TranslationLocale fromQLocale(const QLocale& locale) {
  // The "C" locale of a bare environment is no language at all; the app reads it as its default.
  if (locale.language() == QLocale::C) return kEnglishUs;
  const QString language = QLocale::languageToCode(locale.language());
  const QString country = locale.territory() == QLocale::AnyTerritory
                              ? QString()
                              : QLocale::territoryToCode(locale.territory());
  return {canonicalLanguageCode(language), country};
}

TranslationLocale matchSupported(const TranslationLocale& locale,
                                 const PackInstalled& isPackInstalled) {
  const TranslationLocale wanted = canonical(locale);
  // Built-in locales win over packs: fr_CA gives fr_FR even when a pack for French is installed.
  if (const auto builtIn = closestIn(builtInLocales(), wanted)) return *builtIn;
  // A pack is stored under its catalogue entry's tag ("tl" is the pack "fil"); a language the
  // catalogue lacks can only be a pack under its own code.
  const LanguageEntry* entry = LanguageCatalog::byTag(wanted.language);
  const QString packTag = entry ? entry->tag() : wanted.language;
  // The callback may be empty, which counts as no packs. A blank language ends with an empty tag
  // and so falls through to English.
  if (isPackInstalled && !packTag.isEmpty() && isPackInstalled(packTag))
    return {packTag, QString()};
  return kEnglishUs;
}

TranslationLocale restoreLanguage(const platform::Preferences* prefs, const QLocale& device,
                                  const PackInstalled& isPackInstalled) {
  std::optional<TranslationLocale> saved;
  if (prefs)
    saved = localeFromSavedLanguageTag(prefs->getString(QString::fromLatin1(kLocalePrefKey)));
  // The device locale is used only when no saved language can be read. A saved language that has
  // neither a table nor an installed pack gives English, not the device's language.
  return matchSupported(saved ? *saved : fromQLocale(device), isPackInstalled);
}

QList<TranslationLocale> supportedLocales(const QStringList& installedPackTags) {
  QList<TranslationLocale> locales = builtInLocales();
  for (const QString& tag : installedPackTags) {
    // The tag is only tested through Qt, then listed unchanged. Packs come after the built-in
    // locales, so a built-in one is met first in a search by language.
    const QLocale::Language language = QLocale::codeToLanguage(tag);
    if (language != QLocale::AnyLanguage && language != QLocale::C)
      locales.append({tag, QString()});
  }
  return locales;
}

TranslationLocale resolveLocaleList(const QList<TranslationLocale>& preferred,
                                    const QList<TranslationLocale>& supported) {
  // The member's order outranks exactness: with de_AT before fr_FR and both de_DE and fr_FR
  // supported, the answer is de_DE. Codes are compared as given, without being brought to one form
  // here.
  for (const TranslationLocale& wanted : preferred) {
    if (const auto match = closestIn(supported, wanted)) return *match;
  }
  return kEnglishUs;
}

}  // namespace mrv
