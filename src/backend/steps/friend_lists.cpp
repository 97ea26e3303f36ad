/*
 * Answers who is befriended with whom from two sources: a member's kept list in `friend_lists`, or
 * the edge documents in `friends` when no list is kept. The plain reads look up lists in batches,
 * then query edges only for the members left over. Inside a transaction, both members' lists are
 * read first and held in an object, whose write methods later store the changed lists. A member
 * who had none thereby moves from edges to a kept list.
 */
#include "backend/steps/friend_lists.h"

#include <QSet>
#include <algorithm>
#include <tuple>
#include <vector>

#include "backend/stored_documents.h"
#include "platform/store/document_store.h"
#include "platform/store/query_shape.h"

namespace mrv::backend {
namespace {

using platform::store::ArrayValue;
using platform::store::DocumentStore;
using platform::store::FieldPath;
using platform::store::FilterOp;
using platform::store::Transaction;
using platform::store::Value;

const QString kUids = QStringLiteral("uids");

QCoro::Task<QStringList> fromEdges(const DocumentStore& store, QString uid) {
  const auto edges = co_await store.collection(QStringLiteral("friends"))
                         .whereArrayContains(FieldPath(QStringLiteral("users")), uid)
                         .get();
  QStringList out;
  for (const auto& edge : edges.docs()) {
    const QString other = friendIn(edge.data(), uid);
    if (!other.isEmpty() && !out.contains(other)) out.append(other);
  }
  co_return out;
}

QStringList listIn(const platform::store::DocumentSnapshot& list) {
  QStringList out;
  for (const Value& uid : list.data().value(kUids).toArray()) out.append(uid.toString());
  return out;
}

QCoro::Task<QStringList> listOf(const DocumentStore& store, Transaction& tx, QString uid) {
  const auto reference = store.doc(friendListPath(uid));
  const auto list = co_await tx.get(reference);
  // An existing list that is empty is an answer too: it comes back empty, without a look at the
  // edges.
  if (list.exists()) co_return listIn(list);
  co_return co_await fromEdges(store, uid);
}

}  // namespace

QCoro::Task<QStringList> friendUidsOf(const DocumentStore& store, QString uid) {
  auto reading = friendUidsOfEach(store, {uid});
  co_return (co_await std::move(reading)).value(uid);
}

QCoro::Task<QHash<QString, QStringList>> friendUidsOfEach(const DocumentStore& store,
                                                          QStringList uids) {
  // Every query asked at once: the store answers one while this side reads the one before.
  std::vector<QCoro::Task<platform::store::QuerySnapshot>> chunks;
  for (qsizetype at = 0; at < uids.size(); at += platform::store::kMaxDisjunctionValues) {
    ArrayValue ids;
    for (const QString& uid : uids.mid(at, platform::store::kMaxDisjunctionValues)) {
      ids.append(uid);
    }
    chunks.push_back(store.collection(QStringLiteral("friend_lists"))
                         .where(FieldPath::documentId(), FilterOp::In, Value(ids))
                         .get());
  }
  QHash<QString, QStringList> out;
  for (auto& chunk : chunks) {
    const auto lists = co_await std::move(chunk);
    for (const auto& list : lists.docs()) out.insert(list.id(), listIn(list));
  }
  // The members without a kept list: their edges, a query per chunk of them, each edge given to
  // every one of them it links.
  QSet<QString> unlisted;
  for (const QString& uid : uids) {
    if (!out.contains(uid)) unlisted.insert(uid);
  }
  // Taken from a set, so a uid given twice is queried once, and in no fixed order; the sort
  // further down makes the result independent of that.
  const QStringList pending(unlisted.cbegin(), unlisted.cend());
  std::vector<QCoro::Task<platform::store::QuerySnapshot>> edgeChunks;
  for (qsizetype at = 0; at < pending.size(); at += platform::store::kMaxDisjunctionValues) {
    ArrayValue members;
    for (const QString& uid : pending.mid(at, platform::store::kMaxDisjunctionValues))
      members.append(uid);
    edgeChunks.push_back(
        store.collection(QStringLiteral("friends"))
            .where(FieldPath(QStringLiteral("users")), FilterOp::ArrayContainsAny, Value(members))
            .get());
  }
  // Gives members without any edge an empty entry, so the result has a key for each uid asked for.
  for (const QString& uid : pending) out.insert(uid, {});
  // Collected before merging because an edge can arrive twice: with A in one chunk and B in the
  // next, both queries return the edge A-B, and each time it gives B to A and A to B.
  QHash<QString, QList<std::pair<QString, QString>>> byMember;  // edge id, friend
  for (auto& chunk : edgeChunks) {
    const auto edges = co_await std::move(chunk);
    for (const auto& edge : edges.docs()) {
      for (const Value& member : edge.data().value(QStringLiteral("users")).toArray()) {
        const QString uid = member.toString();
        // The other end of an edge may have a kept list or not be asked for at all; its entry must
        // not grow from edges.
        if (!unlisted.contains(uid)) continue;
        const QString other = friendIn(edge.data(), uid);
        if (!other.isEmpty()) byMember[uid].append({edge.id(), other});
      }
    }
  }
  // In the order of the edges' ids, as one member's own query reads them.
  for (auto it = byMember.begin(); it != byMember.end(); ++it) {
    // Pairs compare by edge id first, so equal edges end up side by side and the `contains` check
    // below drops the repeats.
    std::sort(it->begin(), it->end());
    QStringList& friends = out[it.key()];
    for (const auto& [edge, other] : std::as_const(*it)) {
      if (!friends.contains(other)) friends.append(other);
    }
  }
  co_return out;
}

QCoro::Task<FriendLists> FriendLists::read(const DocumentStore& store, Transaction& tx, QString a,
                                           QString b) {
  FriendLists lists;
  // Only the address is kept, so the store must outlive this object.
  lists.m_store = &store;
  lists.m_a = a;
  lists.m_b = b;
  auto readA = listOf(store, tx, a);
  lists.m_ofA = co_await std::move(readA);
  auto readB = listOf(store, tx, b);
  lists.m_ofB = co_await std::move(readB);
  co_return lists;
}

void FriendLists::befriend(Transaction& tx) const {
  write(tx, true);
}

void FriendLists::part(Transaction& tx) const {
  write(tx, false);
}

void FriendLists::write(Transaction& tx, bool friends) const {
  // The tuples hold copies, so the members stay as read. Removing before appending keeps the
  // friend in the list once: [b, c] becomes [c, b] when b is befriended again, and [c] when they
  // part.
  for (auto [uid, list, other] : {std::tuple{m_a, m_ofA, m_b}, std::tuple{m_b, m_ofB, m_a}}) {
    list.removeAll(other);
    if (friends) list.append(other);
    tx.set(m_store->doc(friendListPath(uid)), {{kUids, Value(list)}});
  }
}

}  // namespace mrv::backend
