#include "backend/steps/explore_steps.h"

#include <QSet>

#include "backend/function_host.h"
#include "backend/steps/friend_lists.h"
#include "backend/steps/step_arguments.h"
#include "backend/stored_documents.h"
#include "platform/store/document_store.h"
#include "platform/store/query_shape.h"

namespace mrv::backend {
namespace {

using platform::store::ArrayValue;
using platform::store::DocumentStore;
using platform::store::FieldPath;
using platform::store::FilterOp;
using platform::store::Value;

constexpr auto kFriends = "friends";
constexpr auto kGroups = "groups";
constexpr auto kActivities = "activities";
constexpr auto kUsers = "users";
constexpr qsizetype kInLimit = 30;

QString callerOf(const CallContext& context) {
  return callerOf(context, QStringLiteral("sign in to explore"));
}

QList<ArrayValue> chunks(const QStringList& values) {
  QList<ArrayValue> out;
  for (qsizetype at = 0; at < values.size(); at += kInLimit) {
    ArrayValue chunk;
    for (const QString& value : values.mid(at, kInLimit)) chunk.append(value);
    out.append(chunk);
  }
  return out;
}

QVariantList variants(const QStringList& texts) {
  QVariantList out;
  for (const QString& text : texts) out.append(text);
  return out;
}

QCoro::Task<QVariant> exploreAudience(CallContext context, QVariant) {
  const QString caller = callerOf(context);
  const DocumentStore& store = context.store;
  const QStringList friends = co_await friendUidsOf(store, caller);
  const QSet<QString> near(friends.begin(), friends.end());

  QStringList friendsOfFriends;
  QSet<QString> seen = near;
  seen.insert(caller);
  auto reading = friendUidsOfEach(store, friends);
  const QHash<QString, QStringList> friendsOfEach = co_await std::move(reading);
  for (const QString& friendUid : friends) {
    for (const QString& other : friendsOfEach.value(friendUid)) {
      if (!seen.contains(other)) {
        seen.insert(other);
        friendsOfFriends.append(other);
      }
    }
  }

  // The groups that hold the caller: a group is its owner's to read, but which of them name the
  // caller is what the caller's feed needs of them.
  QVariantMap myGroups;  // id -> owner
  const auto holding =
      co_await store.collection(QLatin1String(kGroups))
          .where(FieldPath(QStringLiteral("users")), FilterOp::ArrayContains, caller)
          .get();
  for (const auto& group : holding.docs()) {
    myGroups.insert(group.id(), group.data().value(QStringLiteral("uid")).toString());
  }

  QVariantMap friendGroups;  // id -> owner
  for (const ArrayValue& chunk : chunks(friends)) {
    const auto groups =
        co_await store.collection(QLatin1String(kGroups))
            .where(FieldPath(QStringLiteral("users")), FilterOp::ArrayContainsAny, Value(chunk))
            .get();
    for (const auto& group : groups.docs()) {
      friendGroups.insert(group.id(), group.data().value(QStringLiteral("uid")).toString());
    }
  }

  // Hosts of invitations open to strangers; only verified ones may show them to strangers.
  const auto open =
      co_await store.collection(QLatin1String(kActivities))
          .where(FieldPath(QStringLiteral("state")), FilterOp::Equal, "scheduled")
          .where(FieldPath(QStringLiteral("allow_strangers_to_see")), FilterOp::Equal, true)
          .get();
  QStringList candidates;
  for (const auto& activity : open.docs()) {
    const QString host = activity.data().value(QStringLiteral("uid")).toString();
    if (!host.isEmpty() && !seen.contains(host)) {
      seen.insert(host);
      candidates.append(host);
    }
  }
  QStringList strangerHosts;
  for (const ArrayValue& chunk : chunks(candidates)) {
    const auto hosts = co_await store.collection(QLatin1String(kUsers))
                           .where(FieldPath::documentId(), FilterOp::In, Value(chunk))
                           .where(FieldPath(QStringLiteral("is_verified")), FilterOp::Equal, true)
                           .get();
    for (const auto& host : hosts.docs()) strangerHosts.append(host.id());
  }

  co_return QVariantMap{{QStringLiteral("friend_uids"), variants(friends)},
                        {QStringLiteral("friend_of_friend_uids"), variants(friendsOfFriends)},
                        {QStringLiteral("my_groups"), myGroups},
                        {QStringLiteral("friend_groups"), friendGroups},
                        {QStringLiteral("stranger_host_uids"), variants(strangerHosts)}};
}

QCoro::Task<QVariant> exploreMutualFriends(CallContext context, QVariant data) {
  const QString caller = callerOf(context);
  const QString other = idArgument(data, "uid");
  const auto friends = context.store.collection(QLatin1String(kFriends));
  for (const QString& edge :
       {friendshipDocId(caller, other), followDocId(caller, other), followDocId(other, caller)}) {
    if ((co_await friends.doc(edge).get()).exists())
      co_return QVariantMap{{"uids", QVariantList()}};
  }
  const QStringList mine = co_await friendUidsOf(context.store, caller);
  const QStringList theirs = co_await friendUidsOf(context.store, other);
  QStringList mutual;
  for (const QString& uid : mine) {
    if (uid != other && theirs.contains(uid)) mutual.append(uid);
  }
  co_return QVariantMap{{QStringLiteral("uids"), variants(mutual)}};
}

}  // namespace

void registerExploreSteps(FunctionHost& host) {
  host.registerStep(QStringLiteral("exploreAudience"), &exploreAudience);
  host.registerStep(QStringLiteral("exploreMutualFriends"), &exploreMutualFriends);
}

}  // namespace mrv::backend
