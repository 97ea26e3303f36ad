/*
 * Gathers writes in memory and hands them to the backend in one commit. The steps of WriteSteps
 * check the document's store, build a Write and append it through keep. WriteBatch sends that list
 * as it is, while Transaction puts a version check for each document it read in front.
 * runTransactionAttempts runs the body, commits, and starts over with a new Transaction after a
 * conflict.
 */
#include "platform/store/document_store.h"

#include <QCoro/QCoroTimer>
#include <QRandomGenerator>
#include <algorithm>
#include <chrono>

#include "engine/error.h"

namespace mrv::platform::store {
namespace {

Error invalid(const QString& message) {
  return Error(errc::kInvalidArgument, message);
}

// The wait before attempt `attempt` (1-based) of a transaction that met a conflict: growing, with
// jitter so that two clients do not collide again in step.
std::chrono::milliseconds retryDelay(int attempt) {
  // The ceiling is 8 ms after attempt 1, 16 after attempt 2, and 200 from attempt 6 on, where 4 <<
  // 6 = 256 is capped. The inner min keeps the shift small for a large attempt number. bounded()
  // excludes its limit, so the wait runs from 1 ms to the ceiling.
  const int ceiling = std::min(200, 4 << std::min(attempt, 6));
  return std::chrono::milliseconds(1 + QRandomGenerator::global()->bounded(ceiling));
}

}  // namespace

// ---- WriteSteps ----

template <class Self>
Self& WriteSteps<Self>::set(const DocumentReference& document, const MapValue& data,
                            const SetOptions& options) {
  return keep(makeSetWrite(pathInThisStore(document), data, options));
}

template <class Self>
Self& WriteSteps<Self>::update(const DocumentReference& document, const MapValue& dottedFields) {
  return keep(makeUpdateWrite(pathInThisStore(document), dottedFields));
}

template <class Self>
Self& WriteSteps<Self>::updatePaths(const DocumentReference& document,
                                    const QList<FieldUpdate>& fields) {
  return keep(makeUpdateWrite(pathInThisStore(document), fields));
}

template <class Self>
Self& WriteSteps<Self>::remove(const DocumentReference& document) {
  return keep(makeDeleteWrite(pathInThisStore(document)));
}

template <class Self>
void WriteSteps<Self>::checkWriteCount(qsizetype count) {
  if (count > kMaxWritesPerCommit) {
    throw invalid(QStringLiteral("a commit takes at most %1 writes, got %2")
                      .arg(kMaxWritesPerCommit)
                      .arg(count));
  }
}

template <class Self>
Self& WriteSteps<Self>::keep(Write write) {
  m_writes.append(std::move(write));
  // Returns the batch or transaction itself, so steps can be chained.
  return static_cast<Self&>(*this);
}

template <class Self>
const QString& WriteSteps<Self>::pathInThisStore(const DocumentReference& document) const {
  // Compares backend objects by pointer, so two stores match only when they share one backend.
  if (document.backend() != m_backend)
    throw invalid(QStringLiteral("the document %1 belongs to another store").arg(document.path()));
  return document.path();
}

// The member templates are defined in this source file, so other files link against these two
// instantiations; a further Self needs its own line here.
template class WriteSteps<WriteBatch>;
template class WriteSteps<Transaction>;

// ---- WriteBatch ----

QCoro::Task<> WriteBatch::commit() {
  // Taking the writes out first leaves the batch empty, so a second commit sends nothing. The
  // local copies also let the coroutine go on without touching the batch after it suspends.
  QList<Write> writes = std::exchange(m_writes, {});
  auto backend = m_backend;
  checkWriteCount(writes.size());
  if (writes.isEmpty()) co_return;
  co_await backend->commit(std::move(writes));
}

// ---- Transaction ----

QCoro::Task<DocumentSnapshot> Transaction::get(const DocumentReference& document) {
  const QString& path = pathInThisStore(document);
  if (!m_writes.isEmpty())
    throw invalid(QStringLiteral("a transaction reads all its documents before it writes"));
  auto backend = m_backend;
  DocumentData data = co_await backend->getDocument(path, Source::Server);
  // The version of the first read is the one kept, and a repeated read adds no second entry.
  const auto known = std::find_if(m_reads.cbegin(), m_reads.cend(),
                                  [&data](const auto& read) { return read.first == data.path; });
  if (known == m_reads.cend()) {
    m_reads.append({data.path, data.version});
  } else if (known->second != data.version) {
    // The same document read twice with different contents: this attempt cannot commit.
    throw Error(errc::kAborted, QStringLiteral("%1 changed during the transaction").arg(data.path));
  }
  co_return DocumentSnapshot(backend, std::move(data));
}

QList<Write> Transaction::commitWrites() const {
  // Every document read must be as it was read: a conflicting commit fails with "aborted".
  QList<Write> writes;
  writes.reserve(m_reads.size() + m_writes.size());
  for (const auto& [path, version] : m_reads) {
    // A Verify entry carries only a path and the version that the document must still have.
    Write verify;
    verify.kind = Write::Kind::Verify;
    verify.path = path;
    verify.precondition = Precondition::atVersion(version);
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
    // A new object for each attempt drops the reads and writes of the failed one. The body itself
    // runs again, so its effects outside the transaction repeat.
    Transaction transaction(backend);
    bool conflict = false;
    try {
      co_await body(transaction);
      Transaction::checkWriteCount(transaction.m_writes.size());
      // A body that only read still commits, so that its reads are verified as one consistent set.
      if (!transaction.m_writes.isEmpty() || !transaction.m_reads.isEmpty()) {
        co_await backend->commit(transaction.commitWrites());
      }
      co_return;
    } catch (const Error& e) {
      // An "aborted" error is retried wherever in the attempt it arose, including from get. With 5
      // attempts the fifth rethrows, so there are at most four waits.
      if (e.code() != QLatin1String(errc::kAborted) || attempt >= options.maxAttempts) throw;
      conflict = true;
    }
    // C++ does not allow co_await inside a catch handler, so the flag carries the conflict out to
    // here.
    if (conflict) co_await QCoro::sleepFor(retryDelay(attempt));
  }
}

}  // namespace mrv::platform::store
