#include "backend/steps/venue_steps.h"

#include <QSet>
#include <algorithm>

#include "backend/function_host.h"
#include "backend/steps/friend_lists.h"
#include "backend/steps/step_arguments.h"
#include "engine/error.h"
#include "platform/store/document_store.h"

namespace mrv::backend {
namespace {

using platform::store::ArrayValue;
using platform::store::FieldPath;
using platform::store::Value;

constexpr qsizetype kMaxIds = 30;
constexpr qsizetype kChunk = 10;
constexpr qint64 kPerChunk = 80;
// The most invitations a venue's page lists, and the most the step reads to find them.
constexpr qsizetype kListed = 80;
constexpr qint64 kVenueReadLimit = 400;

QCoro::Task<QVariant> venueScheduledCounts(CallContext context, QVariant data) {
  (void)callerOf(context, QStringLiteral("sign in to see venues"));
  QStringList ids;
  for (const QVariant& raw : data.toMap().value(QStringLiteral("presence_ids")).toList()) {
    const QString id = raw.toString().trimmed();
    if (!id.isEmpty() && !ids.contains(id)) ids.append(id);
  }
  if (ids.size() > kMaxIds) {
    throw Error(QString::fromLatin1(errc::kInvalidArgument),
                QStringLiteral("at most %1 venues at a time").arg(kMaxIds));
  }
  QVariantMap counts;
  for (qsizetype at = 0; at < ids.size(); at += kChunk) {
    const QStringList chunk = ids.mid(at, kChunk);
    const auto found = co_await context.store.collection(QStringLiteral("activities"))
                           .whereArrayContainsAny(FieldPath(QStringLiteral("presence_ids")),
                                                  Value(chunk).toArray())
                           .limit(kPerChunk)
                           .get();
    for (const auto& doc : found.docs()) {
      const Value* deleted = doc.data().find(QStringLiteral("deleted_at"));
      if (deleted && !deleted->isNull()) continue;
      if (doc.data().value(QStringLiteral("state")).toString() != QLatin1String("scheduled"))
        continue;
      QSet<QString> named;
      for (const Value& v : doc.data().value(QStringLiteral("presence_ids")).toArray())
        named.insert(v.toString().trimmed());
      for (const QString& id : named) {
        if (chunk.contains(id)) counts[id] = counts.value(id).toInt() + 1;
      }
    }
  }
  co_return QVariantMap{{QStringLiteral("counts"), counts}};
}

struct ListedCandidate {
  QString id;
  QString host;
  qint64 startMicros = 0;       // 0: no start
  bool throughFriends = false;  // seen only when the host shares a friend with the caller
};

bool flagOf(const platform::store::MapValue& data, const char* key) {
  const Value* v = data.find(QLatin1String(key));
  return v && v->isBool() && v->toBool();
}

// The invitations at a venue that its page lists (scheduled, rescheduled or ongoing, neither
// deleted nor invisible) whose audience may hold the caller: its own, those it takes part in,
// those open to strangers, its friends', and those of friends of its friends that let them see.
// The client reads each of them as itself, so the access rules decide the rest (groups, verified
// hosts); what is answered here is only which documents to ask for. Latest start first.
QCoro::Task<QVariant> venueInvitations(CallContext context, QVariant data) {
  const QString caller = callerOf(context, QStringLiteral("sign in to see venues"));
  const QString venue = idArgument(data, "presence_id");
  auto readingFriends = friendUidsOf(context.store, caller);
  const ArrayValue states{Value(QStringLiteral("scheduled")), Value(QStringLiteral("rescheduled")),
                          Value(QStringLiteral("ongoing"))};
  auto reading = context.store.collection(QStringLiteral("activities"))
                     .whereArrayContains(FieldPath(QStringLiteral("presence_ids")), venue)
                     .whereIn(FieldPath(QStringLiteral("state")), states)
                     .limit(kVenueReadLimit)
                     .get();
  const auto found = co_await std::move(reading);
  const QStringList friendList = co_await std::move(readingFriends);
  const QSet<QString> friends(friendList.cbegin(), friendList.cend());
  QList<ListedCandidate> candidates;
  QStringList farHosts;
  for (const auto& doc : found.docs()) {
    const auto& d = doc.data();
    const Value* deleted = d.find(QStringLiteral("deleted_at"));
    if ((deleted && !deleted->isNull()) || flagOf(d, "invisible")) continue;
    const QString host = d.value(QStringLiteral("uid")).toString();
    const bool near = host == caller || friends.contains(host) ||
                      flagOf(d, "allow_strangers_to_see") ||
                      d.value(QStringLiteral("participants")).toArray().contains(Value(caller));
    if (!near && !flagOf(d, "allow_groups_friend_to_see")) continue;
    const Value* started = d.find(QStringLiteral("started_at"));
    const qint64 start = started && started->isTimestamp() ? started->toTimestamp().toMicros() : 0;
    candidates.append(
        {.id = doc.id(), .host = host, .startMicros = start, .throughFriends = !near});
    if (!near && !farHosts.contains(host)) farHosts.append(host);
  }
  QSet<QString> sharesFriend;
  if (!farHosts.isEmpty() && !friends.isEmpty()) {
    auto readingTheirs = friendUidsOfEach(context.store, farHosts);
    const auto theirs = co_await std::move(readingTheirs);
    for (auto it = theirs.cbegin(); it != theirs.cend(); ++it) {
      if (std::any_of(it->cbegin(), it->cend(),
                      [&](const QString& uid) { return friends.contains(uid); }))
        sharesFriend.insert(it.key());
    }
  }
  candidates.removeIf(
      [&](const ListedCandidate& c) { return c.throughFriends && !sharesFriend.contains(c.host); });
  std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
    if (a.startMicros != b.startMicros) {
      if (a.startMicros == 0 || b.startMicros == 0) return b.startMicros == 0;
      return a.startMicros > b.startMicros;
    }
    return a.id < b.id;
  });
  QVariantList ids;
  for (const ListedCandidate& c : candidates.mid(0, kListed)) ids.append(c.id);
  co_return QVariantMap{{QStringLiteral("ids"), ids}};
}

// A venue's stored follower count, counted again from the members' own lists. Any signed-in member
// may ask: the figure is derived, and counting again only mends it.
QCoro::Task<QVariant> recountVenueFollowers(CallContext context, QVariant data) {
  (void)callerOf(context, QStringLiteral("sign in to count a venue's followers"));
  const QString venue = idArgument(data, "presenceId");
  auto venueDoc = context.store.collection(QStringLiteral("commercial_presences")).doc(venue);
  auto reading = venueDoc.get();
  const auto snapshot = co_await std::move(reading);
  if (!snapshot.exists()) throw Error(errc::kNotFound, QStringLiteral("no venue %1").arg(venue));
  auto counting =
      context.store.collection(QStringLiteral("users"))
          .whereArrayContains(FieldPath(QStringLiteral("followed_commercial_presence_ids")), venue)
          .get();
  const auto followers = co_await std::move(counting);
  const qint64 count = followers.size();
  platform::store::MapValue fields;
  fields.insert(QStringLiteral("follower_count"), Value(count));
  auto writing = venueDoc.update(fields);
  co_await std::move(writing);
  co_return QVariantMap{{QStringLiteral("follower_count"), count}};
}

}  // namespace

void registerVenueSteps(FunctionHost& host) {
  host.registerStep(QStringLiteral("venueScheduledCounts"), &venueScheduledCounts);
  host.registerStep(QStringLiteral("venueInvitations"), &venueInvitations);
  host.registerStep(QStringLiteral("recomputeCommercialPresenceFollowerCountCallable"),
                    &recountVenueFollowers);
}

}  // namespace mrv::backend
