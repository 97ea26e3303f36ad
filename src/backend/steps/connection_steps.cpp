/*
 * Works out whom a profile may show as friends and followers to the member or visitor asking. Both
 * steps go through publicLists and differ only in the form of their answer, so a count is the
 * length of the list the same caller would get. Blocks are judged twice: first between caller and
 * profile, before any edge is read, then for the people on the lists. A visitor who is not signed
 * in, or a member looking at its own profile, skips both checks.
 */
#include "backend/steps/connection_steps.h"

#include <QSet>
#include <algorithm>

#include "backend/function_host.h"
#include "backend/steps/friend_lists.h"
#include "backend/steps/step_arguments.h"
#include "backend/stored_documents.h"
#include "platform/store/document_store.h"

namespace mrv::backend {
namespace {

using platform::store::ArrayValue;
using platform::store::DocumentStore;
using platform::store::FieldPath;
using platform::store::MapValue;
using platform::store::Value;

struct Lists {
  QStringList friends;
  QStringList followers;
};

QSet<QString> hiddenFrom(const MapValue& member) {
  QSet<QString> out;
  for (const Value& uid : member.value(QStringLiteral("hidden_from_search_uids")).toArray())
    out.insert(uid.toString());
  return out;
}

// The query finds the uid at either place of `users`, and edges of other kinds too, so the kind
// and the order are checked on each edge. A follow edge [a, b] makes a a follower of b: asked for
// b it yields a, asked for a it is skipped.
QCoro::Task<QStringList> followersOf(const DocumentStore& store, QString uid) {
  const auto edges = co_await store.collection(QStringLiteral("friends"))
                         .whereArrayContains(FieldPath(QStringLiteral("users")), uid)
                         .get();
  // A set, so that a follower with two edges counts once.
  QSet<QString> out;
  for (const auto& edge : edges.docs()) {
    if (edge.data().value(QStringLiteral("friendship_kind")).toString() != QLatin1String("follow"))
      continue;
    const ArrayValue users = edge.data().value(QStringLiteral("users")).toArray();
    if (users.size() < 2 || users[1].toString() != uid) continue;
    const QString follower = users[0].toString();
    if (!follower.isEmpty() && follower != uid) out.insert(follower);
  }
  co_return QStringList(out.cbegin(), out.cend());
}

// The members of `uids` that are blocked with `caller` either way.
QCoro::Task<QSet<QString>> blockedWith(const DocumentStore& store, QString caller,
                                       QSet<QString> callerHides, QStringList uids) {
  QSet<QString> out;
  const auto users = store.collection(QStringLiteral("users"));
  // One query takes a limited number of ids, so the uids go in batches; the last may be shorter,
  // and an empty list asks nothing.
  for (qsizetype at = 0; at < uids.size(); at += platform::store::kMaxDisjunctionValues) {
    const auto found =
        co_await users.whereDocumentIdIn(uids.mid(at, platform::store::kMaxDisjunctionValues))
            .get();
    for (const auto& doc : found.docs()) {
      if (callerHides.contains(doc.id()) || blocks(doc.data(), caller)) out.insert(doc.id());
    }
  }
  // A uid without a member document is missing from the answers above, so the caller's own hidden
  // list is applied once more to the uids themselves.
  for (const QString& uid : uids) {
    if (callerHides.contains(uid)) out.insert(uid);
  }
  co_return out;
}

QCoro::Task<Lists> publicLists(CallContext context, QVariant data) {
  const QString profile = idArgument(data, "profileUid").trimmed();
  const DocumentStore& store = context.store;
  const QString caller = context.caller.signedIn() ? context.caller.uid : QString();
  QSet<QString> callerHides;
  if (!caller.isEmpty() && caller != profile) {
    const auto profileDoc = co_await store.collection(QStringLiteral("users")).doc(profile).get();
    const auto callerDoc = co_await store.collection(QStringLiteral("users")).doc(caller).get();
    callerHides = hiddenFrom(callerDoc.data());
    if (blocks(profileDoc.data(), caller) || blocks(callerDoc.data(), profile)) co_return Lists{};
  }
  Lists lists;
  lists.friends = co_await friendUidsOf(store, profile);
  lists.followers = co_await followersOf(store, profile);
  // followersOf has already dropped the profile itself and duplicates; the friends are brought to
  // the same rule here, before they are counted.
  lists.friends.removeAll(profile);
  lists.friends.removeDuplicates();
  if (!caller.isEmpty() && caller != profile) {
    const QSet<QString> blocked =
        co_await blockedWith(store, caller, callerHides, lists.friends + lists.followers);
    const auto isBlocked = [&](const QString& uid) { return blocked.contains(uid); };
    lists.friends.removeIf(isBlocked);
    lists.followers.removeIf(isBlocked);
  }
  // The followers come out of a QSet, whose order is arbitrary; sorting gives repeated calls the
  // same order.
  std::sort(lists.friends.begin(), lists.friends.end());
  std::sort(lists.followers.begin(), lists.followers.end());
  co_return lists;
}

QVariantList variants(const QStringList& texts) {
  QVariantList out;
  for (const QString& text : texts) out.append(text);
  return out;
}

QCoro::Task<QVariant> getPublicProfileConnectionLists(CallContext context, QVariant data) {
  const Lists lists = co_await publicLists(std::move(context), std::move(data));
  co_return QVariantMap{{QStringLiteral("friends"), variants(lists.friends)},
                        {QStringLiteral("followers"), variants(lists.followers)}};
}

QCoro::Task<QVariant> getPublicProfileConnectionCounts(CallContext context, QVariant data) {
  const Lists lists = co_await publicLists(std::move(context), std::move(data));
  co_return QVariantMap{{QStringLiteral("friends"), lists.friends.size()},
                        {QStringLiteral("followers"), lists.followers.size()}};
}

}  // namespace

void registerConnectionSteps(FunctionHost& host) {
  host.registerStep(QStringLiteral("getPublicProfileConnectionLists"),
                    &getPublicProfileConnectionLists);
  host.registerStep(QStringLiteral("getPublicProfileConnectionCounts"),
                    &getPublicProfileConnectionCounts);
}

}  // namespace mrv::backend
