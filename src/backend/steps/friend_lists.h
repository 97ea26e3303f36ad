#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>

namespace mrv::platform::store {
class DocumentStore;
class Transaction;
}  // namespace mrv::platform::store

namespace mrv::backend {

// The members befriended with `uid`: its kept friend list, or its edges when it has none yet.
QCoro::Task<QStringList> friendUidsOf(const platform::store::DocumentStore& store, QString uid);
// The same for each of `uids`, their lists read a query at a time.
QCoro::Task<QHash<QString, QStringList>> friendUidsOfEach(
    const platform::store::DocumentStore& store, QStringList uids);

// Both members' kept friend lists, read in a transaction before its writes; `befriend` and `part`
// then write them with the friendship made or ended. A member without a list gets one from its
// edges as they were before the transaction's writes.
class FriendLists {
 public:
  static QCoro::Task<FriendLists> read(const platform::store::DocumentStore& store,
                                       platform::store::Transaction& tx, QString a, QString b);
  void befriend(platform::store::Transaction& tx) const;
  void part(platform::store::Transaction& tx) const;

 private:
  void write(platform::store::Transaction& tx, bool friends) const;

  const platform::store::DocumentStore* m_store = nullptr;
  QString m_a;
  QString m_b;
  QStringList m_ofA;
  QStringList m_ofB;
};

}  // namespace mrv::backend
