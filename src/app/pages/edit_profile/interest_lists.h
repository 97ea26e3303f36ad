#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace mrv {

namespace models {
struct Person;
}

// One of the member's twelve interest lists, by its document key, with what the editor's row and
// its selection sheet show. Suggestions are stored texts, never translated.
struct InterestList {
  QString key;
  QString hintKey;
  int icon = 0;
  // The icon points in the reading direction.
  bool mirrored = false;
  QStringList suggestions;
};

struct InterestSection {
  QString titleKey;
  QList<InterestList> lists;
};

// The editor's three sections, in the order shown.
const QList<InterestSection>& interestSections();
// The list with this document key, or null.
const InterestList* interestList(const QString& key);

// The list of spoken languages, whose few odd stored names show by their right ones.
inline constexpr auto kLanguagesList = "languages";

QStringList interestEntries(const models::Person& member, const QString& key);
// The entries as the editor shows them.
QStringList interestEntriesShown(const models::Person& member, const QString& key);
// Stored entry to the text shown for it, for the entries of `key` that differ.
QVariantMap interestShownNames(const QString& key);
// The member with the list under `key` replaced.
models::Person withInterestEntries(const models::Person& member, const QString& key,
                                   const QStringList& entries);

}  // namespace mrv
