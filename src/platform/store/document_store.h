#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "platform/store/references.h"

namespace mrv::platform::store {

// The write steps that a batch and a transaction share. Each step checks its data at once and
// throws Error "invalid-argument" for bad data; the writes are kept for the commit. (Defined for
// WriteBatch and Transaction only.)
template <class Self>
class WriteSteps {
 public:
  Self& set(const DocumentReference& document, const MapValue& data,
            const SetOptions& options = {});
  Self& update(const DocumentReference& document, const MapValue& dottedFields);
  Self& updatePaths(const DocumentReference& document, const QList<FieldUpdate>& fields);
  Self& remove(const DocumentReference& document);

 protected:
  explicit WriteSteps(std::shared_ptr<StoreBackend> backend) : m_backend(std::move(backend)) {}
  // Throws "invalid-argument" for more writes than one commit takes.
  static void checkWriteCount(qsizetype count);

  // The document's path; throws "invalid-argument" for a document of another store.
  const QString& pathInThisStore(const DocumentReference& document) const;

  std::shared_ptr<StoreBackend> m_backend;
  QList<Write> m_writes;

 private:
  Self& keep(Write write);
};

// Writes that commit together or not at all.
class WriteBatch : public WriteSteps<WriteBatch> {
 public:
  explicit WriteBatch(std::shared_ptr<StoreBackend> backend) : WriteSteps(std::move(backend)) {}

  qsizetype size() const { return m_writes.size(); }
  // At most 500 writes; more fail with "invalid-argument". A batch commits once.
  QCoro::Task<> commit();
};

struct TransactionOptions {
  int maxAttempts = 5;
};

// The reads and writes of one attempt of a transaction. Reads come before writes; the writes are
// kept and committed when the body has finished, and only when no document the body read has
// changed since; otherwise the body runs again.
class Transaction : public WriteSteps<Transaction> {
 public:
  // Fails with "invalid-argument" after a write of this transaction.
  QCoro::Task<DocumentSnapshot> get(const DocumentReference& document);

 private:
  friend QCoro::Task<> runTransactionAttempts(std::shared_ptr<StoreBackend>,
                                              std::function<QCoro::Task<>(Transaction&)>,
                                              TransactionOptions);
  explicit Transaction(std::shared_ptr<StoreBackend> backend) : WriteSteps(std::move(backend)) {}
  QList<Write> commitWrites() const;

  // The documents read, in the order of their first read, with the version each had.
  QList<std::pair<QString, qint64>> m_reads;
};

// Runs a transaction body up to `options.maxAttempts` times; a body that throws ends the
// transaction at once with its error and writes nothing. When every attempt met a conflict the
// transaction fails with "aborted".
QCoro::Task<> runTransactionAttempts(std::shared_ptr<StoreBackend> backend,
                                     std::function<QCoro::Task<>(Transaction&)> body,
                                     TransactionOptions options);

// The document store: the entry point the app reaches through the plug-in registry. It knows
// nothing of where documents live; its backend does.
//
//   auto store = PluginRegistry::instance().get<DocumentStore>();
//   auto rooms = store->collection("rooms");
//   const QuerySnapshot mine = co_await rooms.whereArrayContains("participants", uid)
//                                  .orderBy("updated_at", true).limit(20).get();
//   co_await rooms.doc(id).update({{"last_message_id", messageId},
//                                  {"updated_at", FieldValue::serverTimestamp()}});
//   Subscription live = rooms.doc(id).collection("messages").orderBy("created_at", true).limit(50)
//       .snapshots([](const QuerySnapshot& s) { /* s.docChanges() */ }, [](const Error& e) {});
//   const bool accepted = co_await store->runTransaction([&](Transaction& tx) -> QCoro::Task<bool>
//   {
//     const DocumentSnapshot request = co_await tx.get(requestRef);
//     if (!request.exists()) co_return false;
//     tx.update(activityRef, {{"participants", FieldValue::arrayUnion({uid})}}).remove(requestRef);
//     co_return true;
//   });
class DocumentStore {
 public:
  static constexpr const char* kInterfaceId = "marovine.document_store";

  explicit DocumentStore(std::shared_ptr<StoreBackend> backend) : m_backend(std::move(backend)) {}

  // Throw Error "invalid-argument" for a path of the wrong kind.
  CollectionReference collection(const QString& path) const {
    return CollectionReference(m_backend, path);
  }
  DocumentReference doc(const QString& path) const { return DocumentReference(m_backend, path); }

  WriteBatch batch() const { return WriteBatch(m_backend); }

  // `body` is a callable taking Transaction& and returning QCoro::Task<T>; completes with the
  // body's result of the attempt that committed.
  template <class Body>
  auto runTransaction(Body body, TransactionOptions options = {}) const
      -> QCoro::Task<typename std::invoke_result_t<Body&, Transaction&>::value_type> {
    using T = typename std::invoke_result_t<Body&, Transaction&>::value_type;
    auto backend = m_backend;
    if constexpr (std::is_void_v<T>) {
      co_await runTransactionAttempts(
          std::move(backend), [&body](Transaction& tx) -> QCoro::Task<> { co_await body(tx); },
          options);
    } else {
      std::optional<T> result;
      co_await runTransactionAttempts(
          std::move(backend),
          [&body, &result](Transaction& tx) -> QCoro::Task<> { result = co_await body(tx); },
          options);
      co_return std::move(*result);
    }
  }

  const std::shared_ptr<StoreBackend>& backend() const { return m_backend; }

 private:
  std::shared_ptr<StoreBackend> m_backend;
};

}  // namespace mrv::platform::store
