#include "platform/store/references.h"

#include <QHashFunctions>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>

#include "engine/alive.h"
#include "engine/error.h"

namespace mrv::platform::store {
namespace {

Error invalid(const QString& message) {
  return Error(errc::kInvalidArgument, message);
}

// Calls back once, on the next turn of the event loop, unless cancelled first.
Subscription deliverErrorLater(StoreErrorCallback onError, Error error) {
  auto stream = std::make_shared<AliveFlag>();
  QTimer::singleShot(
      0, [open = stream->guard(), onError = std::move(onError), error = std::move(error)] {
        if (open && onError) onError(error);
      });
  return Subscription([stream] { stream->kill(); });
}

// Keeps the previous result of a live query and turns each new result into a snapshot with its
// document changes, or into nothing when no document of the result changed.
class QueryView {
 public:
  QueryView(std::shared_ptr<StoreBackend> backend, QuerySpec spec)
      : m_backend(std::move(backend)), m_spec(std::move(spec)), m_order(m_spec.normalizedOrder()) {}

  std::optional<QuerySnapshot> apply(const QList<DocumentData>& result) {
    QList<DocumentChange> changes;
    QList<DocumentSnapshot> docs;
    docs.reserve(result.size());
    for (const DocumentData& d : result) docs.append(DocumentSnapshot(m_backend, d));

    if (!m_first) {
      QHash<QString, qsizetype> newIndex;
      newIndex.reserve(result.size());
      for (qsizetype i = 0; i < result.size(); ++i) newIndex.insert(result[i].path, i);
      QHash<QString, qsizetype> oldIndex;
      oldIndex.reserve(m_docs.size());
      for (qsizetype i = 0; i < m_docs.size(); ++i) oldIndex.insert(m_docs[i].path, i);

      // The tracked list starts as the previous result and takes each change in turn.
      QList<DocumentData> tracked = m_docs;
      auto indexIn = [&tracked](const QString& path) {
        for (qsizetype i = 0; i < tracked.size(); ++i) {
          if (tracked[i].path == path) return i;
        }
        return qsizetype(-1);
      };
      auto insertSorted = [&](const DocumentData& d) {
        auto at = std::lower_bound(tracked.begin(), tracked.end(), d,
                                   [&](const DocumentData& a, const DocumentData& b) {
                                     return m_spec.lessThan(a, b, m_order);
                                   });
        const qsizetype index = at - tracked.begin();
        tracked.insert(index, d);
        return index;
      };
      for (const DocumentData& old : m_docs) {
        if (newIndex.contains(old.path)) continue;
        const qsizetype i = indexIn(old.path);
        tracked.remove(i);
        changes.append({DocumentChange::Type::Removed, DocumentSnapshot(m_backend, old), i, -1});
      }
      QList<qsizetype> modified;
      for (qsizetype n = 0; n < result.size(); ++n) {
        const DocumentData& d = result[n];
        const auto found = oldIndex.constFind(d.path);
        if (found == oldIndex.constEnd()) {
          const qsizetype i = insertSorted(d);
          changes.append({DocumentChange::Type::Added, docs[n], -1, i});
        } else {
          const DocumentData& old = m_docs[*found];
          if (old.version != d.version && !(old.data == d.data)) modified.append(n);
        }
      }
      for (qsizetype n : modified) {
        const qsizetype from = indexIn(result[n].path);
        tracked.remove(from);
        const qsizetype to = insertSorted(result[n]);
        changes.append({DocumentChange::Type::Modified, docs[n], from, to});
      }
      if (changes.isEmpty()) {
        m_docs = result;  // versions may have moved on without a change of data
        return std::nullopt;
      }
    } else {
      for (qsizetype i = 0; i < docs.size(); ++i)
        changes.append({DocumentChange::Type::Added, docs[i], -1, i});
      m_first = false;
    }
    m_docs = result;
    return QuerySnapshot(m_backend, m_spec, std::move(docs), std::move(changes));
  }

 private:
  std::shared_ptr<StoreBackend> m_backend;
  QuerySpec m_spec;
  QList<OrderBy> m_order;
  QList<DocumentData> m_docs;
  bool m_first = true;
};

}  // namespace

QString newDocumentId() {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr int kLength = 20;
  QString id(kLength, Qt::Uninitialized);
  auto* rng = QRandomGenerator::system();
  for (int i = 0; i < kLength; ++i) id[i] = QLatin1Char(kAlphabet[rng->bounded(62)]);
  return id;
}

// ---- Query ----

Query Query::where(const FieldPath& field, FilterOp op, const Value& value) const {
  Query next = *this;
  next.m_spec.filters.append(Filter{field, op, value});
  return next;
}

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
  if (c.isNull) add(*c.isNull ? FilterOp::Equal : FilterOp::NotEqual, Value());
  return next;
}

Query Query::orderBy(const FieldPath& field, bool descending) const {
  Query next = *this;
  next.m_spec.orderBy.append(OrderBy{field, descending});
  return next;
}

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
  auto backend = m_backend;
  QuerySpec spec = m_spec;
  spec.validate();
  const QList<DocumentData> result = co_await backend->runQuery(spec, source);
  QueryView view(backend, spec);
  co_return *view.apply(result);
}

QCoro::Task<qint64> Query::count() const {
  auto backend = m_backend;
  QuerySpec spec = m_spec;
  spec.validate();
  co_return co_await backend->runCount(spec);
}

Subscription Query::snapshots(QuerySnapshotCallback onNext, StoreErrorCallback onError) const {
  try {
    m_spec.validate();
  } catch (const Error& e) {
    return deliverErrorLater(std::move(onError), e);
  }
  auto view = std::make_shared<QueryView>(m_backend, m_spec);
  return m_backend->listenQuery(
      m_spec,
      [view, onNext = std::move(onNext)](const QList<DocumentData>& result) {
        if (auto snapshot = view->apply(result)) onNext(*snapshot);
      },
      std::move(onError));
}

size_t qHash(const Query& query, size_t seed) {
  return qHashMulti(seed, query.backend().get(), query.spec());
}

// ---- CollectionReference ----

CollectionReference::CollectionReference(std::shared_ptr<StoreBackend> backend, const QString& path)
    : Query(std::move(backend), QuerySpec{path, {}, {}, -1, false}) {
  if (!isValidCollectionPath(path))
    throw invalid(QStringLiteral("\"%1\" is not a collection path").arg(path));
}

QString CollectionReference::id() const {
  return path().mid(path().lastIndexOf(QLatin1Char('/')) + 1);
}

std::optional<DocumentReference> CollectionReference::parent() const {
  const qsizetype slash = path().lastIndexOf(QLatin1Char('/'));
  if (slash < 0) return std::nullopt;
  return DocumentReference(m_backend, path().left(slash));
}

DocumentReference CollectionReference::doc() const {
  return doc(newDocumentId());
}

DocumentReference CollectionReference::doc(const QString& id) const {
  if (!isValidDocumentId(id))
    throw invalid(QStringLiteral("\"%1\" is not a valid document id").arg(id));
  return DocumentReference(m_backend, path() + QLatin1Char('/') + id);
}

QCoro::Task<DocumentReference> CollectionReference::add(const MapValue& data) const {
  const DocumentReference ref = doc();
  Write write = makeSetWrite(ref.path(), data);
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

QString DocumentReference::id() const {
  return m_path.mid(m_path.lastIndexOf(QLatin1Char('/')) + 1);
}

CollectionReference DocumentReference::parent() const {
  return CollectionReference(m_backend, m_path.left(m_path.lastIndexOf(QLatin1Char('/'))));
}

CollectionReference DocumentReference::collection(const QString& relativePath) const {
  return CollectionReference(m_backend, m_path + QLatin1Char('/') + relativePath);
}

QCoro::Task<DocumentSnapshot> DocumentReference::get(Source source) const {
  auto backend = m_backend;
  DocumentData data = co_await backend->getDocument(m_path, source);
  co_return DocumentSnapshot(backend, std::move(data));
}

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

Subscription DocumentReference::snapshots(DocumentSnapshotCallback onNext,
                                          StoreErrorCallback onError) const {
  struct Last {
    bool delivered = false;
    DocumentData document;
  };
  auto last = std::make_shared<Last>();
  auto backend = m_backend;
  return m_backend->listenDocument(
      m_path,
      [last, backend, onNext = std::move(onNext)](const DocumentData& document) {
        if (last->delivered && last->document.exists == document.exists &&
            last->document.data == document.data)
          return;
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

Query QuerySnapshot::query() const {
  return Query(m_backend, m_query);
}

}  // namespace mrv::platform::store
