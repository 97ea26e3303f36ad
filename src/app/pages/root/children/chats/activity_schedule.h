#pragma once

#include <QDate>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>

#include "app/models/activity.h"
#include "platform/store/date_time.h"

namespace mrv::platform::store {
class DocumentSnapshot;
}

namespace mrv {

// The rules of the chat tab's schedule: which activities of the member's rooms it shows, the
// occurrences of a week or a month grouped by local day, and the header's texts. Nothing here
// reads or writes the store.
class ActivitySchedule {
 public:
  enum class Range { week, month };

  // An occurrence shown on a day: local start and end.
  struct Slot {
    models::Activity activity;
    platform::store::DateTime start;
    platform::store::DateTime end;
  };
  struct DayGroup {
    QDate day;
    QList<Slot> occurrences;
  };
  struct Agenda {
    QList<models::Activity> undated;  // by name
    QList<DayGroup> days;             // ascending, each in start order
  };

  static constexpr qint64 kDefaultDurationSeconds = 3600;
  static constexpr qint64 kShortestSeconds = 60;
  static constexpr qint64 kLongestSeconds = 604800;
  // A weekly series is searched from two weeks before the range, at most this many starts.
  static constexpr int kSearchBackDays = 14;
  static constexpr int kMaxOccurrenceSteps = 200;
  // A card stands for the occurrence the invitation stands for when its start is this close to
  // the activity's start.
  static constexpr qint64 kSameOccurrenceMillis = 1500;
  static constexpr int kIdsPerQuery = 10;

  // The activity's duration, an hour without one, kept within a minute and a week.
  static qint64 durationSeconds(const models::Activity& activity);

  // The distinct activity ids of the member's rooms in first-seen order: a deleted room gives
  // none, `activity_id` comes before the older `activityId`.
  static QStringList activityIdsOfRooms(const QList<platform::store::DocumentSnapshot>& rooms);
  // The activity stored in a document, none when it cannot be read or is deleted.
  static std::optional<models::Activity> activityOf(const platform::store::DocumentSnapshot& doc);

  // The Monday of `day`'s week.
  static QDate mondayOf(QDate day);
  // The first and last day shown.
  static std::pair<QDate, QDate> visibleDays(Range range, QDate monthAnchor, QDate weekMonday);

  // The occurrences of `activities` that start between the first and the last day (local days,
  // whole), and the activities without a start.
  static Agenda partitionSlotsByDay(const QList<models::Activity>& activities, QDate first,
                                    QDate last);

  // Whether a card opens the invitation: always, except for the occurrences of a weekly series
  // other than the one the invitation stands for.
  static bool opensInvitation(const models::Activity& activity,
                              const std::optional<platform::store::DateTime>& start);

  static QString headerTitle(Range range, QDate monthAnchor, QDate weekMonday,
                             const QLocale& locale);
};

}  // namespace mrv
