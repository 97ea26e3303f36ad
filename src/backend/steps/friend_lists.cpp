#include "backend/steps/friend_lists.h"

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
  QStringList unlisted;
  std::vector<QCoro::Task<QStringList>> edges;
  for (const QString& uid : uids) {
    if (out.contains(uid) || unlisted.contains(uid)) continue;
    unlisted.append(uid);
    edges.push_back(fromEdges(store, uid));
  }
  for (qsizetype i = 0; i < unlisted.size(); ++i) {
    out.insert(unlisted[i], co_await std::move(edges[static_cast<std::size_t>(i)]));
  }
  co_return out;
}

QCoro::Task<FriendLists> FriendLists::read(const DocumentStore& store, Transaction& tx, QString a,
                                           QString b) {
  FriendLists lists;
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
  for (auto [uid, list, other] : {std::tuple{m_a, m_ofA, m_b}, std::tuple{m_b, m_ofB, m_a}}) {
    list.removeAll(other);
    if (friends) list.append(other);
    tx.set(m_store->doc(friendListPath(uid)), {{kUids, Value(list)}});
  }
}

}  // namespace mrv::backend
