#include "platform/store/document_store.h"

#include <QCoro/QCoroTimer>
#include <QRandomGenerator>
#include <chrono>

#include "engine/error.h"

namespace mrv::platform::store {
namespace {

Error invalid(const QString& message) {
  return Error(errc::kInvalidArgument, message);
}

void checkSameStore(const std::shared_ptr<StoreBackend>& mine, const DocumentReference& document) {
  if (document.backend() != mine)
    throw invalid(QStringLiteral("the document %1 belongs to another store").arg(document.path()));
}

// The wait before attempt `attempt` (1-based) of a transaction that met a conflict: growing, with
// jitter so that two clients do not collide again in step.
std::chrono::milliseconds retryDelay(int attempt) {
  const int ceiling = std::min(200, 4 << std::min(attempt, 6));
  return std::chrono::milliseconds(1 + QRandomGenerator::global()->bounded(ceiling));
}

}  // namespace

// ---- WriteBatch ----

WriteBatch& WriteBatch::set(const DocumentReference& document, const MapValue& data,
                            const SetOptions& options) {
  checkSameStore(m_backend, document);
  m_writes.append(makeSetWrite(document.path(), data, options));
  return *this;
}

WriteBatch& WriteBatch::update(const DocumentReference& document, const MapValue& dottedFields) {
  checkSameStore(m_backend, document);
  m_writes.append(makeUpdateWrite(document.path(), dottedFields));
  return *this;
}

WriteBatch& WriteBatch::updatePaths(const DocumentReference& document,
                                    const QList<FieldUpdate>& fields) {
  checkSameStore(m_backend, document);
  m_writes.append(makeUpdateWrite(document.path(), fields));
  return *this;
}

WriteBatch& WriteBatch::remove(const DocumentReference& document) {
  checkSameStore(m_backend, document);
  m_writes.append(makeDeleteWrite(document.path()));
  return *this;
}

QCoro::Task<> WriteBatch::commit() {
  QList<Write> writes = std::exchange(m_writes, {});
  auto backend = m_backend;
  if (writes.size() > kMaxWritesPerCommit) {
    throw invalid(QStringLiteral("a commit takes at most %1 writes, got %2")
                      .arg(kMaxWritesPerCommit)
                      .arg(writes.size()));
  }
  if (writes.isEmpty()) co_return;
  co_await backend->commit(std::move(writes));
}

// ---- Transaction ----

QCoro::Task<DocumentSnapshot> Transaction::get(const DocumentReference& document) {
  checkSameStore(m_backend, document);
  if (!m_writes.isEmpty())
    throw invalid(QStringLiteral("a transaction reads all its documents before it writes"));
  auto backend = m_backend;
  DocumentData data = co_await backend->getDocument(document.path(), Source::Server);
  if (const auto known = m_readVersions.constFind(data.path);
      known != m_readVersions.constEnd() && *known != data.version) {
    // The same document read twice with different contents: this attempt cannot commit.
    throw Error(errc::kAborted, QStringLiteral("%1 changed during the transaction").arg(data.path));
  }
  if (!m_readVersions.contains(data.path)) m_readOrder.append(data.path);
  m_readVersions.insert(data.path, data.version);
  co_return DocumentSnapshot(backend, std::move(data));
}

Transaction& Transaction::set(const DocumentReference& document, const MapValue& data,
                              const SetOptions& options) {
  checkSameStore(m_backend, document);
  m_writes.append(makeSetWrite(document.path(), data, options));
  return *this;
}

Transaction& Transaction::update(const DocumentReference& document, const MapValue& dottedFields) {
  checkSameStore(m_backend, document);
  m_writes.append(makeUpdateWrite(document.path(), dottedFields));
  return *this;
}

Transaction& Transaction::updatePaths(const DocumentReference& document,
                                      const QList<FieldUpdate>& fields) {
  checkSameStore(m_backend, document);
  m_writes.append(makeUpdateWrite(document.path(), fields));
  return *this;
}

Transaction& Transaction::remove(const DocumentReference& document) {
  checkSameStore(m_backend, document);
  m_writes.append(makeDeleteWrite(document.path()));
  return *this;
}

QList<Write> Transaction::commitWrites() const {
  // Every document read must be as it was read: a conflicting commit fails with "aborted".
  QList<Write> writes;
  writes.reserve(m_readOrder.size() + m_writes.size());
  for (const QString& path : m_readOrder) {
    Write verify;
    verify.kind = Write::Kind::Verify;
    verify.path = path;
    verify.precondition = Precondition::atVersion(m_readVersions.value(path));
    writes.append(std::move(verify));
  }
  writes.append(m_writes);
  return writes;
}

QCoro::Task<> runTransactionAttempts(std::shared_ptr<StoreBackend> backend,
                                     std::function<QCoro::Task<>(Transaction&)> body,
                                     TransactionOptions options) {
  if (options.maxAttempts < 1)
    throw invalid(QStringLiteral("a transaction needs at least one attempt"));
  for (int attempt = 1;; ++attempt) {
    Transaction transaction(backend);
    bool conflict = false;
    try {
      co_await body(transaction);
      if (transaction.m_writes.size() > kMaxWritesPerCommit) {
        throw invalid(QStringLiteral("a transaction commits at most %1 writes, got %2")
                          .arg(kMaxWritesPerCommit)
                          .arg(transaction.m_writes.size()));
      }
      if (!transaction.m_writes.isEmpty() || !transaction.m_readOrder.isEmpty()) {
        co_await backend->commit(transaction.commitWrites());
      }
      co_return;
    } catch (const Error& e) {
      if (e.code() != QLatin1String(errc::kAborted) || attempt >= options.maxAttempts) throw;
      conflict = true;
    }
    if (conflict) co_await QCoro::sleepFor(retryDelay(attempt));
  }
}

}  // namespace mrv::platform::store
