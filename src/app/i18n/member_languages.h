#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace mrv {

// The languages a member says it speaks. A profile stores each by its own name ("Français"); the
// other names it has gone by (the English ones Explore's filter once saved) lead to the same
// language, so that a filter and a profile always compare alike. Two stored names are not the
// language's own ("한국인" is "Korean person", "Espanol" lacks its accent): every app and filter
// reads them as they are, so they stay stored so, and only the screens show the right name.
struct MemberLanguage {
  QString name;            // as stored on a profile and offered to choose
  QStringList otherNames;  // English names and spellings that mean the same
  QString shownName;       // the name on screen, when it is not `name`
};

// In the order they are offered.
const QList<MemberLanguage>& memberLanguages();
QStringList memberLanguageNames();
// The stored name of a language given by any of its names (case and blanks aside); a name that
// is none of them comes back trimmed.
QString memberLanguageName(const QString& anyName);
// The name to show for a stored language name ("한국인" shows as "한국어"); any other text as it
// is.
QString memberLanguageShownName(const QString& stored);
QStringList memberLanguagesShown(const QStringList& stored);
// Stored name to shown name, for the names that differ (for a selection sheet's rows).
QVariantMap memberLanguageShownNames();
// Whether the two lists name one language in common.
bool sharesMemberLanguage(const QStringList& a, const QStringList& b);

}  // namespace mrv
