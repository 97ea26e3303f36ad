/*
 * Answers questions about spoken languages from one fixed table, which the other functions walk
 * from top to bottom. Free text is first reduced to a language's stored name by
 * memberLanguageName, and the matching of two lists builds on that. The shown-name functions go
 * the other way, from stored name to screen text, and pass over entries whose shownName is empty.
 */
#include "member_languages.h"

namespace mrv {

const QList<MemberLanguage>& memberLanguages() {
  // Built on the first call and kept for the whole run, so the returned reference stays valid.
  // Entries with only two parts leave shownName empty, which means the stored name is also the one
  // to show.
  static const QList<MemberLanguage> languages = {
      {QStringLiteral("English"), {}},
      {QStringLiteral("中文(普通话/國語)"),
       {QStringLiteral("Chinese"), QStringLiteral("Mandarin"),
        QStringLiteral("Chinese (Mandarin)")}},
      {QStringLiteral("中文(其它)"), {QStringLiteral("Chinese (other)")}},
      {QStringLiteral("日本語"), {QStringLiteral("Japanese")}},
      {QStringLiteral("한국인"),
       {QStringLiteral("Korean"), QStringLiteral("한국어")},
       QStringLiteral("한국어")},
      {QStringLiteral("Espanol"),
       {QStringLiteral("Spanish"), QStringLiteral("Español")},
       QStringLiteral("Español")},
      {QStringLiteral("Português"), {QStringLiteral("Portuguese")}},
      {QStringLiteral("Français"), {QStringLiteral("French")}},
      {QStringLiteral("Deutsch"), {QStringLiteral("German")}},
      {QStringLiteral("русский"), {QStringLiteral("Russian")}},
      {QStringLiteral("Ελληνικά"), {QStringLiteral("Greek")}},
      {QStringLiteral("اللغة العربية"), {QStringLiteral("Arabic"), QStringLiteral("العربية")}},
  };
  return languages;
}

QStringList memberLanguageNames() {
  QStringList names;
  for (const MemberLanguage& language : memberLanguages()) names.append(language.name);
  return names;
}

QString memberLanguageName(const QString& anyName) {
  const QString name = anyName.trimmed();
  for (const MemberLanguage& language : memberLanguages()) {
    // Whole names are compared, not prefixes: " korean " is trimmed, matches "Korean" and returns
    // "한국인", while "Chinese (other)" passes over the Mandarin entry and reaches "中文(其它)".
    if (name.compare(language.name, Qt::CaseInsensitive) == 0) return language.name;
    for (const QString& other : language.otherNames) {
      if (name.compare(other, Qt::CaseInsensitive) == 0) return language.name;
    }
  }
  return name;
}

QString memberLanguageShownName(const QString& stored) {
  for (const MemberLanguage& language : memberLanguages()) {
    // Only the exact stored name matches here; "Korean" would come back unchanged, so reduce other
    // names with memberLanguageName first.
    if (stored == language.name && !language.shownName.isEmpty()) return language.shownName;
  }
  return stored;
}

QStringList memberLanguagesShown(const QStringList& stored) {
  QStringList shown;
  for (const QString& name : stored) shown.append(memberLanguageShownName(name));
  return shown;
}

QVariantMap memberLanguageShownNames() {
  QVariantMap names;
  for (const MemberLanguage& language : memberLanguages()) {
    if (!language.shownName.isEmpty()) names.insert(language.name, language.shownName);
  }
  return names;
}

bool sharesMemberLanguage(const QStringList& a, const QStringList& b) {
  // Both sides are reduced to stored names, so "French" in one list meets "Français" in the other.
  // Names outside the table still match each other, but only with the same case. An empty list
  // shares nothing.
  QStringList names;
  for (const QString& x : b) names.append(memberLanguageName(x));
  for (const QString& x : a) {
    if (names.contains(memberLanguageName(x))) return true;
  }
  return false;
}

}  // namespace mrv
