/*
 * Pays a member one point for each verified friend it has not been paid for before. The friends
 * are looked up first, outside the transaction. Inside it the member's document is read, friends
 * already on its counted list are left out, and the new balance, the longer list and a history
 * entry are written together. The counted list keeps a second call from paying again, so points
 * and list must change in the same transaction.
 */
#include "backend/steps/verified_friend_points_steps.h"

#include "backend/function_host.h"
#include "backend/steps/step_arguments.h"
#include "backend/stored_documents.h"
#include "engine/error.h"
#include "platform/store/date_time.h"
#include "platform/store/document_store.h"

namespace mrv::backend {
namespace {

using platform::store::DateTime;
using platform::store::DocumentReference;
using platform::store::DocumentSnapshot;
using platform::store::QuerySnapshot;
using platform::store::Transaction;
using platform::store::Value;

constexpr auto kUsers = "users";
constexpr auto kFriends = "friends";
constexpr auto kPoints = "reward_points";
// Holds the friends already paid for. Nothing here takes a uid off it, so a friend lost and
// befriended again earns no second point.
constexpr auto kCounted = "my_verified_friends_list";

// The caller's friends (mutual edges only, in the order the query gives them) whose member
// document says they are verified. A friend without a member document is not.
QCoro::Task<QStringList> verifiedFriendsOf(const platform::store::DocumentStore& store,
                                           QString uid) {
  // The query matches follow edges as well as friendships, which is why the loop below filters
  // them.
  const QuerySnapshot edges = co_await store.collection(QLatin1String(kFriends))
                                  .whereArrayContains(QStringLiteral("users"), uid)
                                  .get();
  QStringList verified;
  for (const DocumentSnapshot& edge : edges.docs()) {
    const QString friendUid = friendIn(edge.data(), uid);
    // A friendship's id names both members; a follow edge, or an edge stored under another id,
    // is no friendship.
    if (friendUid.isEmpty() || edge.id() != friendshipDocId(uid, friendUid)) continue;
    if (verified.contains(friendUid)) continue;
    const DocumentSnapshot member =
        co_await store.collection(QLatin1String(kUsers)).doc(friendUid).get();
    if (member.data().value(QStringLiteral("is_verified")) == Value(true))
      verified.append(friendUid);
  }
  co_return verified;
}

QCoro::Task<QVariant> awardVerifiedFriendPoints(CallContext context, QVariant) {
  const QString caller = callerOf(context, QStringLiteral("sign in to earn reward points"));
  auto finding = verifiedFriendsOf(context.store, caller);
  // Done before the transaction, so a retry reuses this list. A friend verified after this lookup
  // is picked up by a later call.
  const QStringList verified = co_await std::move(finding);
  const DocumentReference memberRef = context.store.collection(QLatin1String(kUsers)).doc(caller);
  // Lives outside the lambda because the transaction returns the award alone. Each attempt assigns
  // it afresh from the document, so a retry does not add the award twice.
  qint64 total = 0;
  const qint64 awarded =
      co_await context.store.runTransaction([&](Transaction& tx) -> QCoro::Task<qint64> {
        const DocumentSnapshot member = co_await tx.get(memberRef);
        if (!member.exists()) {
          throw Error(errc::kFailedPrecondition,
                      QStringLiteral("the member %1 has no member document").arg(caller));
        }
        const Value points = member.data().value(QLatin1String(kPoints));
        // A missing or non-numeric balance counts as 0, and a fraction is cut off: 7.9 becomes 7.
        total = points.isNumber() ? static_cast<qint64>(points.toDouble()) : 0;
        // Read again on a retry, so two awards at once never count a friend twice.
        QStringList counted;
        for (const Value& uid : member.data().value(QLatin1String(kCounted)).toArray()) {
          if (uid.isString()) counted.append(uid.toString());
        }
        QStringList fresh;
        // With 5 points, verified friends a, b, c and b already counted, fresh is a, c: the total
        // becomes 7 and the stored list b, a, c.
        for (const QString& uid : verified) {
          if (!counted.contains(uid)) fresh.append(uid);
        }
        // Nothing is written in this case; the caller still gets its present balance, with 0
        // awarded.
        if (fresh.isEmpty()) co_return 0;
        const qint64 n = fresh.size();
        total += n;
        tx.update(memberRef, {{QLatin1String(kPoints), total},
                              {QLatin1String(kCounted), Value(counted + fresh)}});
        tx.set(memberRef.collection(QStringLiteral("store_list")).doc(),
               {{"uid", caller},
                {"type", "invitation"},
                {"content", QStringLiteral("Add %1 verified friends").arg(n)},
                {"points", n},
                {"invitation_count", 1},
                {"created_at", DateTime::now().toIsoString()},
                {"end_at", nullptr}});
        co_return n;
      });
  co_return QVariantMap{{QStringLiteral("awarded"), awarded}, {QLatin1String(kPoints), total}};
}

}  // namespace

void registerVerifiedFriendPointsSteps(FunctionHost& host) {
  host.registerStep(QStringLiteral("awardVerifiedFriendPoints"), awardVerifiedFriendPoints);
}

}  // namespace mrv::backend
