/*
 * Turns calls on queries, collections and documents into calls on a StoreBackend, and wraps what
 * comes back in snapshots. Query builders copy and extend a shape that is validated only when the
 * query is read, counted or listened to, whereas paths are checked as a reference is made, unless
 * the Checked constructors are told this was done. Writes are built as a list and handed to
 * commit(). Both one-time reads and listeners deliver a QueryUpdate, from which a snapshot builds
 * its public lists when first asked.
 */
#include "platform/store/references.h"

#include <QHashFunctions>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>
#include <array>
#include <limits>

#include "engine/alive.h"
#include "engine/error.h"
#include "platform/store/query_view.h"

namespace mrv::platform::store {
namespace {

Error invalid(const QString& message) {
  return Error(errc::kInvalidArgument, message);
}

// Calls back once, on the next turn of the event loop, unless cancelled first.
Subscription deliverErrorLater(StoreErrorCallback onError, Error error) {
  // The timer is not stopped on cancelling: the subscription kills the flag, and the callback then
  // finds its guard closed and does nothing.
  auto stream = std::make_shared<AliveFlag>();
  QTimer::singleShot(
      0, [open = stream->guard(), onError = std::move(onError), error = std::move(error)] {
        if (open && onError) onError(error);
      });
  return Subscription([stream] { stream->kill(); });
}

}  // namespace

// Draws 20 characters from an alphabet of 62. Nothing here looks for an existing document with the
// same id; add() covers that with its precondition.
QString newDocumentId() {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr int kLength = 20;
  // The system generator costs nearly a microsecond per word where the processor makes it, so an
  // id takes five letters from each word rather than one: a word below the largest multiple of
  // 62^5 that fits in it holds five uniform letters, and a word above it is skipped.
  constexpr quint32 kFiveLetters = 62u * 62 * 62 * 62 * 62;
  // 62^5 is 916,132,832 and fits four times into 32 bits, so words from 3,664,531,328 up, about 15
  // percent, are skipped. Keeping them would make low remainders more likely than high ones.
  constexpr quint32 kUsable = kFiveLetters * (std::numeric_limits<quint32>::max() / kFiveLetters);
  QString id(kLength, Qt::Uninitialized);
  int filled = 0;
  while (filled < kLength) {
    std::array<quint32, 6> words;  // four are needed; six make a second draw rare
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    for (quint32 word : words) {
      if (word >= kUsable) continue;
      word %= kFiveLetters;
      // Reads the word as base-62 digits, lowest first: 125 is 2 * 62 + 1 and gives "BCAAA". The
      // test on `filled` drops what is left of the draw once the id is complete.
      for (int i = 0; i < 5 && filled < kLength; ++i, word /= 62)
        id[filled++] = QLatin1Char(kAlphabet[word % 62]);
    }
  }
  return id;
}

// ---- Query ----

Query Query::where(const FieldPath& field, FilterOp op, const Value& value) const {
  // The builders change a copy, so a query can be kept and extended in several ways. Nothing is
  // checked here; a bad filter shows up when the query is used.
  Query next = *this;
  next.m_spec.filters.append(Filter{field, op, value});
  return next;
}

// Each member that is set adds one filter, and a document must match them all: isGreaterThan 3
// with isLessThan 9 selects the range between. With nothing set the query is returned unchanged.
Query Query::where(const FieldPath& field, const Where& c) const {
  Query next = *this;
  auto add = [&](FilterOp op, const Value& v) { next.m_spec.filters.append(Filter{field, op, v}); };
  if (c.isEqualTo) add(FilterOp::Equal, *c.isEqualTo);
  if (c.isNotEqualTo) add(FilterOp::NotEqual, *c.isNotEqualTo);
  if (c.isLessThan) add(FilterOp::LessThan, *c.isLessThan);
  if (c.isLessThanOrEqualTo) add(FilterOp::LessThanOrEqual, *c.isLessThanOrEqualTo);
  if (c.isGreaterThan) add(FilterOp::GreaterThan, *c.isGreaterThan);
  if (c.isGreaterThanOrEqualTo) add(FilterOp::GreaterThanOrEqual, *c.isGreaterThanOrEqualTo);
  if (c.arrayContains) add(FilterOp::ArrayContains, *c.arrayContains);
  if (c.arrayContainsAny) add(FilterOp::ArrayContainsAny, Value(*c.arrayContainsAny));
  if (c.whereIn) add(FilterOp::In, Value(*c.whereIn));
  if (c.whereNotIn) add(FilterOp::NotIn, Value(*c.whereNotIn));
  // False becomes `!= null`, which filterMatches() holds for present, non-null fields only, so
  // documents that lack the field are left out.
  if (c.isNull) add(*c.isNull ? FilterOp::Equal : FilterOp::NotEqual, Value());
  return next;
}

// Orders add up: the first call sorts the result and later ones only break its ties.
Query Query::orderBy(const FieldPath& field, bool descending) const {
  Query next = *this;
  next.m_spec.orderBy.append(OrderBy{field, descending});
  return next;
}

// Shares one count with limitToLast(), so the later call wins: limit(5) followed by limitToLast(3)
// keeps the last three.
Query Query::limit(qint64 count) const {
  Query next = *this;
  next.m_spec.limit = count;
  next.m_spec.limitToLast = false;
  return next;
}

Query Query::limitToLast(qint64 count) const {
  Query next = *this;
  next.m_spec.limit = count;
  next.m_spec.limitToLast = true;
  return next;
}

QCoro::Task<QuerySnapshot> Query::get(Source source) const {
  // The backend and the shape are copied into the coroutine, because this Query may be gone by the
  // time the result arrives. An error from validate() travels in the task and is thrown where it
  // is awaited.
  auto backend = m_backend;
  QueryShape shape = m_spec;
  shape.validate();
  QList<DocumentData> result = co_await backend->runQuery(shape, source);
  QueryView view(shape);
  // The first reset() of a new view returns an update even for an empty result, so the optional
  // can be dereferenced.
  co_return QuerySnapshot(backend, shape, *view.reset(std::move(result)));
}

QCoro::Task<qint64> Query::count() const {
  auto backend = m_backend;
  QueryShape shape = m_spec;
  shape.validate();
  co_return co_await backend->runCount(shape);
}

// An invalid query does not throw here: its error reaches onError from the event loop, after the
// caller has the subscription in hand.
Subscription Query::snapshots(QuerySnapshotCallback onNext, StoreErrorCallback onError) const {
  try {
    m_spec.validate();
  } catch (const Error& e) {
    return deliverErrorLater(std::move(onError), e);
  }
  // The callback holds its own backend and shape, so the listener does not depend on this Query
  // staying alive.
  return m_backend->listenQuery(
      m_spec,
      [backend = m_backend, shape = m_spec, onNext = std::move(onNext)](const QueryUpdate& update) {
        onNext(QuerySnapshot(backend, shape, update));
      },
      std::move(onError));
}

// Takes the backend by its address, so the hash tells apart equal shapes on different backend
// objects.
size_t qHash(const Query& query, size_t seed) {
  return qHashMulti(seed, query.backend().get(), query.shape());
}

// ---- CollectionReference ----

CollectionReference::CollectionReference(std::shared_ptr<StoreBackend> backend, const QString& path)
    : Query(std::move(backend), QueryShape{path, {}, {}, -1, false}) {
  if (!isValidCollectionPath(path))
    throw invalid(QStringLiteral("\"%1\" is not a collection path").arg(path));
}

// Skips the path check; the caller must already know that the path is a valid collection path.
CollectionReference::CollectionReference(std::shared_ptr<StoreBackend> backend, const QString& path,
                                         Checked)
    : Query(std::move(backend), QueryShape{path, {}, {}, -1, false}) {}

QString CollectionReference::id() const {
  return path().mid(path().lastIndexOf(QLatin1Char('/')) + 1);
}

std::optional<DocumentReference> CollectionReference::parent() const {
  const qsizetype slash = path().lastIndexOf(QLatin1Char('/'));
  // A top-level collection such as "users" has no slash and no parent. "rooms/r1/messages" is cut
  // to "rooms/r1", which the checking constructor then verifies again.
  if (slash < 0) return std::nullopt;
  return DocumentReference(m_backend, path().left(slash));
}

DocumentReference CollectionReference::doc() const {
  return doc(newDocumentId());
}

DocumentReference CollectionReference::doc(const QString& id) const {
  if (!isValidDocumentId(id))
    throw invalid(QStringLiteral("\"%1\" is not a valid document id").arg(id));
  // Lists of thousands of rows make references by the thousand: the collection's own path was
  // checked when it was made, so only the new id is (an empty reference has no checked path).
  if (path().isEmpty()) return DocumentReference(m_backend, QLatin1Char('/') + id);
  return DocumentReference(m_backend, path() + QLatin1Char('/') + id, DocumentReference::Checked{});
}

// The data is turned into a write before the first suspension, and afterwards only the local `ref`
// is used, so neither the argument nor this collection has to outlive the wait.
QCoro::Task<DocumentReference> CollectionReference::add(const MapValue& data) const {
  const DocumentReference ref = doc();
  Write write = makeSetWrite(ref.path(), data);
  // Without this precondition a generated id that is already taken would be written as an ordinary
  // set over the existing document.
  write.precondition = Precondition::notExists();
  QList<Write> writes{std::move(write)};
  co_await ref.backend()->commit(std::move(writes));
  co_return ref;
}

// ---- DocumentReference ----

DocumentReference::DocumentReference(std::shared_ptr<StoreBackend> backend, const QString& path)
    : m_backend(std::move(backend)), m_path(path) {
  if (!isValidDocumentPath(path))
    throw invalid(QStringLiteral("\"%1\" is not a document path").arg(path));
}

DocumentReference::DocumentReference(std::shared_ptr<StoreBackend> backend, const QString& path,
                                     Checked)
    : m_backend(std::move(backend)), m_path(path) {}

QString DocumentReference::id() const {
  return m_path.mid(m_path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Goes through the checking constructor, so an empty reference throws here instead of giving a
// collection with an empty path.
CollectionReference DocumentReference::parent() const {
  return CollectionReference(m_backend, m_path.left(m_path.lastIndexOf(QLatin1Char('/'))));
}

CollectionReference DocumentReference::collection(const QString& relativePath) const {
  const QString path = m_path + QLatin1Char('/') + relativePath;
  // A document path has an even number of segments and the relative part must have an odd one, so
  // the joined path is odd and needs no second check: "rooms/r1" with "messages" makes three. An
  // empty own path is refused because the result would start with a slash.
  if (m_path.isEmpty() || !isValidCollectionPath(relativePath))
    throw invalid(QStringLiteral("\"%1\" is not a collection path").arg(path));
  return CollectionReference(m_backend, path, CollectionReference::Checked{});
}

QCoro::Task<DocumentSnapshot> DocumentReference::get(Source source) const {
  auto backend = m_backend;
  DocumentData data = co_await backend->getDocument(m_path, source);
  co_return DocumentSnapshot(backend, std::move(data));
}

// The write is complete before the wait begins, so the data and options need not live until the
// commit ends. update(), updatePaths() and remove() follow the same pattern.
QCoro::Task<> DocumentReference::set(const MapValue& data, const SetOptions& options) const {
  auto backend = m_backend;
  QList<Write> writes{makeSetWrite(m_path, data, options)};
  co_await backend->commit(std::move(writes));
}

QCoro::Task<> DocumentReference::update(const MapValue& dottedFields) const {
  auto backend = m_backend;
  QList<Write> writes{makeUpdateWrite(m_path, dottedFields)};
  co_await backend->commit(std::move(writes));
}

QCoro::Task<> DocumentReference::updatePaths(const QList<FieldUpdate>& fields) const {
  auto backend = m_backend;
  QList<Write> writes{makeUpdateWrite(m_path, fields)};
  co_await backend->commit(std::move(writes));
}

QCoro::Task<> DocumentReference::remove() const {
  auto backend = m_backend;
  QList<Write> writes{makeDeleteWrite(m_path)};
  co_await backend->commit(std::move(writes));
}

// Passes on a document only when its existence or data differs from the last one delivered. A
// write that raises the version but leaves the data equal is not reported.
Subscription DocumentReference::snapshots(DocumentSnapshotCallback onNext,
                                          StoreErrorCallback onError) const {
  struct Last {
    bool delivered = false;
    DocumentData document;
  };
  // Held by shared pointer so that copies of the callback compare against the same last document.
  auto last = std::make_shared<Last>();
  auto backend = m_backend;
  return m_backend->listenDocument(
      m_path,
      [last, backend, onNext = std::move(onNext)](const DocumentData& document) {
        // `delivered` lets the first document through even if it is missing and empty, which would
        // otherwise equal the initial state of Last.
        if (last->delivered && last->document.exists == document.exists &&
            last->document.data == document.data)
          return;
        // Recorded before onNext runs, so a delivery made from within the callback is compared
        // with this document.
        last->delivered = true;
        last->document = document;
        onNext(DocumentSnapshot(backend, document));
      },
      std::move(onError));
}

size_t qHash(const DocumentReference& reference, size_t seed) {
  return qHashMulti(seed, reference.backend().get(), reference.path());
}

// ---- Snapshots ----

DocumentReference DocumentSnapshot::reference() const {
  return DocumentReference(m_backend, m_document.path);
}

// Carries the shape as the caller built it, without the orders that normalizedOrder() adds.
Query QuerySnapshot::query() const {
  return Query(m_backend, m_query);
}

// Builds the list on the first call and keeps it, so later calls return the same one. A snapshot
// without an update gives an empty list.
const QList<DocumentSnapshot>& QuerySnapshot::docs() const {
  if (!m_docs) {
    QList<DocumentSnapshot> docs;
    if (m_update) {
      docs.reserve(m_update->documents.size());
      for (const DocumentData& d : m_update->documents) docs.append(DocumentSnapshot(m_backend, d));
    }
    m_docs = std::make_shared<const QList<DocumentSnapshot>>(std::move(docs));
  }
  return *m_docs;
}

const QList<DocumentChange>& QuerySnapshot::docChanges() const {
  if (!m_changes) {
    QList<DocumentChange> changes;
    // A first result carries no changes of its own, so they are made from its documents: three
    // documents become additions at 0, 1 and 2 with an old index of -1.
    if (m_update && m_update->first) {
      changes.reserve(m_update->documents.size());
      qsizetype i = 0;
      for (const DocumentData& d : m_update->documents)
        changes.append({DocumentChange::Type::Added, DocumentSnapshot(m_backend, d), -1, i++});
    } else if (m_update) {
      changes.reserve(m_update->changes.size());
      for (const DocumentDataChange& c : m_update->changes) {
        changes.append({c.type, DocumentSnapshot(m_backend, c.document), c.oldIndex, c.newIndex});
      }
    }
    m_changes = std::make_shared<const QList<DocumentChange>>(std::move(changes));
  }
  return *m_changes;
}

}  // namespace mrv::platform::store
