#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "app/i18n/translator.h"

namespace mrv {

// One language the app can show: a built-in one, or one whose texts come from a language pack.
struct LanguageEntry {
  // As the translator knows it: "en", "zh-CN", "bho".
  QString code;
  QString englishName;
  // In the language itself: "Español", "한국어".
  QString nativeName;
  // In Simplified Chinese.
  QString chineseName;
  // The pack's tag where it differs from the code ("fil" for "tl").
  std::optional<QString> packTag;
  // Set for the thirteen built-in languages only.
  std::optional<TranslationLocale> builtInLocale;
  // The names in Russian and in Spanish (the English name where the catalogue has none).
  QString russian;
  QString spanish;

  // The tag its pack is stored and registered under.
  QString tag() const { return packTag.value_or(code); }
  // The built-in locale, else the pack's tag as a bare language.
  TranslationLocale locale() const;
  // The search test: a name containing the query (trimmed, case aside; the Chinese name as
  // typed), or the code or tag equal to it.
  bool matches(const QString& query) const;
};

// The 237 languages, the thirteen built-in ones first, in the order they are listed.
class LanguageCatalog {
 public:
  static const QList<LanguageEntry>& entries();
  // The entry whose tag or code is `tag`, blanks and case aside.
  static const LanguageEntry* byTag(const std::optional<QString>& tag);
  // The code of the language with this English name, or with it before " (" ("Chinese" is
  // "zh-CN").
  static std::optional<QString> codeForEnglishName(const QString& name);
  // The matching entries: those whose English, native or Chinese name starts with the query
  // first, each group by English name.
  static QList<const LanguageEntry*> search(const QString& query);
};

}  // namespace mrv
