#pragma once

#include <QDateTime>
#include <QStringList>

#include "platform/store/document_store.h"

namespace mrv::test {

// An activity document as a host publishes it: scheduled an hour after `nowMillis`, with its
// participants, and a name in three scripts.
inline platform::store::MapValue scheduledActivityDocument(const QString& host,
                                                           const QStringList& participants,
                                                           qint64 nowMillis) {
  using platform::store::Timestamp;
  using platform::store::Value;
  const QDateTime start = QDateTime::fromMSecsSinceEpoch(nowMillis).addSecs(3600);
  return {{"uid", host},
          {"name", "Climbing 🧗 تسلق"},
          {"state", "scheduled"},
          {"participants", Value(participants)},
          {"max_participants", 5},
          {"groups", Value::array({"all"})},
          {"address", "Pier 4"},
          {"duration", 3600},
          {"started_at", Timestamp::fromMicros(start.toMSecsSinceEpoch() * 1000)},
          {"created_at", Timestamp{1767225600, 0}},
          {"age", 30},
          {"gender", "female"},
          {"languages", Value::array({"English"})}};
}

// Of the activities whose participants list `uid`, those that are not the member's own with the
// member alone in it: what a member who left everything still takes part in.
inline QStringList participationsLeft(const platform::store::QuerySnapshot& listing,
                                      const QString& uid) {
  using platform::store::Value;
  QStringList left;
  for (const auto& activity : listing.docs()) {
    if (activity.data().value("uid") != Value(uid) ||
        activity.data().value("participants") != Value::array({uid}))
      left.append(activity.id());
  }
  return left;
}

}  // namespace mrv::test
