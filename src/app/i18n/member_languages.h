#pragma once

#include <QString>
#include <QStringList>

namespace mrv {

// The languages a member says it speaks. A profile stores each by its own name ("Français"); the
// other names it has gone by (the English ones Explore's filter once saved) lead to the same
// language, so that a filter and a profile always compare alike.
struct MemberLanguage {
  QString name;            // as stored on a profile and offered to choose
  QStringList otherNames;  // English names and spellings that mean the same
};

// In the order they are offered.
const QList<MemberLanguage>& memberLanguages();
QStringList memberLanguageNames();
// The stored name of a language given by any of its names (case and blanks aside); a name that
// is none of them comes back trimmed.
QString memberLanguageName(const QString& anyName);
// Whether the two lists name one language in common.
bool sharesMemberLanguage(const QStringList& a, const QStringList& b);

}  // namespace mrv
