#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "app/models/gender.h"
#include "app/models/record/typed_layer.h"

namespace mrv::models {

// The life cycle of an activity; the order matters to the status text.
MRV_ENUM(ActivityState, incomplete, notScheduled, scheduled, rescheduled, ongoing, finished)

#define MRV_ACTIVITY_FIELDS(X)                                    \
  X(std::optional<QString>, id, Optional, )                       \
  X(QString, uid, Required, )                                     \
  X(QString, name, Required, )                                    \
  X(QStringList, icons, Defaulted, )                              \
  X(std::optional<DateTime>, startedAt, Optional, )               \
  X(std::optional<qint64>, duration, Optional, )                  \
  X(std::optional<QString>, description, Optional, )              \
  X(QStringList, groups, Defaulted, )                             \
  X(std::optional<QString>, address, Optional, )                  \
  X(std::optional<GeoPoint>, geo, Optional, )                     \
  X(std::optional<qint64>, maxParticipants, Optional, )           \
  X(DateTime, createdAt, Required, )                              \
  X(std::optional<DateTime>, deletedAt, Optional, )               \
  X(qint64, age, Required, )                                      \
  X(Gender, gender, Required, )                                   \
  X(QStringList, languages, Required, )                           \
  X(QStringList, participants, Defaulted, )                       \
  X(std::optional<QString>, inheritedFrom, Optional, )            \
  X(bool, invisible, Defaulted, false)                            \
  X(ActivityState, state, Defaulted, ActivityState::incomplete)   \
  X(std::optional<DateTime>, finishedAt, Optional, )              \
  X(bool, allowGroupsFriendToSee, Defaulted, true)                \
  X(bool, allowStrangersToSee, Defaulted, false)                  \
  X(QString, country, Defaulted, )                                \
  X(QString, province, Defaulted, )                               \
  X(QString, city, Defaulted, )                                   \
  X(bool, weeklyRepeat, Defaulted, false)                         \
  X(QList<qint64>, repeatOnWeekdays, Defaulted, )                 \
  X(std::optional<DateTime>, recurrenceRepublishedAt, Optional, ) \
  X(QStringList, presenceIds, Defaulted, )                        \
  X(std::optional<QString>, advancedCoverUrl, Optional, )         \
  X(bool, skipJoinApproval, Defaulted, false)                     \
  X(std::optional<QString>, shareSlug, Optional, )                \
  X(std::optional<QString>, cardColor, Optional, )                \
  X(std::optional<QString>, listingKind, Optional, )              \
  X(std::optional<MapValue>, listingDetails, Optional, )

#define MRV_ACTIVITY_UPDATE(V, S) \
  V(name)                         \
  V(icons)                        \
  V(startedAt)                    \
  V(duration)                     \
  V(description)                  \
  V(groups)                       \
  S(groups)                       \
  V(address)                      \
  V(geo)                          \
  V(maxParticipants)              \
  V(createdAt)                    \
  V(deletedAt)                    \
  V(participants)                 \
  V(invisible)                    \
  V(state)                        \
  V(allowGroupsFriendToSee)       \
  V(allowStrangersToSee)          \
  V(weeklyRepeat)                 \
  V(repeatOnWeekdays)             \
  V(presenceIds)                  \
  V(advancedCoverUrl)             \
  V(skipJoinApproval)             \
  V(listingDetails)

// An activity (an invitation on screen; a stay or flea-market offer when `listingKind` is set).
// Its document is in "activities", keyed by a new id from `add`. Equal only to itself.
//
// Besides the stored fields it answers the schedule, status and display questions that the
// screens ask; each is worked out from the record and the clock when asked. Weekday numbers run
// from 1 = Monday to 7 = Sunday and the weekly rule works on UTC weekdays.
struct Activity {
  MRV_RECORD(Activity, MRV_ACTIVITY_FIELDS)
  MRV_RECORD_COPY(Activity, MRV_ACTIVITY_FIELDS)
  MRV_RECORD_UPDATE(Activity, MRV_ACTIVITY_UPDATE)

  // A join inside a transaction writes the participants and the state together, always both.
  struct TransactionUpdate {
    TransactionUpdate(QStringList participants, ActivityState state)
        : participants(std::move(participants)), state(state) {}
    QStringList participants;
    ActivityState state;
    MapValue toMap() const;
  };

  static constexpr const char* kCollectionPath = "activities";
  static constexpr TypedOps kTypedOps{.add = true, .update = true, .transactionUpdate = true};

  // The icon shown when an activity has none.
  static constexpr auto kDefaultMainIcon = "Outdoor";

  // ---- Schedule ----

  // The next start of a weekly repeat after `reference`, in UTC; none without the flag or a start.
  static std::optional<DateTime> nextOccurrenceAfter(const DateTime& reference,
                                                     const std::optional<DateTime>& start,
                                                     bool weeklyRepeat,
                                                     const QList<qint64>& weekdays);
  std::optional<DateTime> getNextOccurrenceAfter(const DateTime& reference) const;
  // The next weekly start after now.
  std::optional<DateTime> nextUpcomingStart() const;

  // ---- Status and publish checks ----

  // The activity counts as released.
  bool enabled() const;
  // The state as a text in the current language.
  QString status() const;
  // A single activity may be published: everything is set and the start lies ahead.
  bool isFulfilled() const;
  // A weekly activity may also start in the past; any other must be fulfilled.
  bool isReadyToPublish() const;
  // What a weekly activity still lacks, in the order the editor asks for it.
  QStringList missingFieldsForPublish() const;
  bool hasOpenJoinSlots() const;
  bool isStartedInFuture() const;
  // Published once and taken back by its host: a cancel returns it to a draft.
  bool isCalledOff() const;

  // ---- Display texts (local time, English names) ----

  // The start in two halves shown side by side: the date with the 12-hour time, and AM/PM.
  std::optional<QString> formatedStartedAtStart() const;
  std::optional<QString> formatedStartedAtEnd() const;
  // The same for the next weekly occurrence when there is one, else for the start.
  std::optional<QString> displayStartedAtStart() const;
  std::optional<QString> displayStartedAtEnd() const;
  std::optional<QString> formatedNextUpcoming() const;
  std::optional<QString> formatedStartTime() const;
  std::optional<QString> formatedStartDate() const;
  std::optional<QString> displayStartTime() const;
  std::optional<QString> displayStartDate() const;
  // "1d 3h 1m"; empty under a minute; none without a duration.
  std::optional<QString> formatedDuration() const;

  QString mainIcon() const;
  QStringList secondaryIcons() const;

 private:
  // The next weekly occurrence when the activity repeats and has one, else the start.
  std::optional<DateTime> shownStart() const;
};

#define MRV_ACTIVITY_QUERY(W, O, D)                                  \
  W(whereUid, uid, kIsEqualTo | kWhereIn)                            \
  W(whereState, state, kIsEqualTo | kWhereIn)                        \
  W(whereDeletedAt, deletedAt, kIsNull)                              \
  W(whereParticipants, participants, kArrayContains)                 \
  W(whereInvisible, invisible, kIsEqualTo)                           \
  W(whereGroups, groups, kArrayContainsAny)                          \
  W(whereAllowGroupsFriendToSee, allowGroupsFriendToSee, kIsEqualTo) \
  W(whereAllowStrangersToSee, allowStrangersToSee, kIsEqualTo)       \
  W(wherePresenceIds, presenceIds, kArrayContains)                   \
  W(whereListingKind, listingKind, kIsEqualTo)                       \
  O(orderByCreatedAt, createdAt)

// `orderByCreatedAt(true)`: newest first, the order the lists use.
MRV_QUERY_METHODS(Activity, MRV_ACTIVITY_QUERY)

MRV_TYPED_LAYER_NAMES(Activity)

// "activities" of the registered store.
ActivityCollectionReference activitiesRef();

}  // namespace mrv::models
