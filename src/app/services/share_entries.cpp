/*
 * Remembers trimmed ids in two separate sets, one for profiles and one for activities, which later
 * lookups search with the same trimming.
 */
#include "app/services/share_entries.h"

#include <QSet>

namespace mrv {
namespace {

// Blank ids are dropped, so isFrom("") stays false; marking an id twice changes nothing.
void markIn(QSet<QString>& marks, const QString& id) {
  const QString trimmed = id.trimmed();
  if (!trimmed.isEmpty()) marks.insert(trimmed);
}

QSet<QString>& profileMarks() {
  static QSet<QString> marks;
  return marks;
}

QSet<QString>& activityMarks() {
  static QSet<QString> marks;
  return marks;
}

}  // namespace

void ProfileShareEntry::mark(const QString& uid) {
  markIn(profileMarks(), uid);
}
bool ProfileShareEntry::isFrom(const QString& uid) {
  return profileMarks().contains(uid.trimmed());
}

void ActivityShareEntry::mark(const QString& activityId) {
  markIn(activityMarks(), activityId);
}
bool ActivityShareEntry::isFrom(const QString& activityId) {
  return activityMarks().contains(activityId.trimmed());
}

}  // namespace mrv
