#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <optional>

#include "engine/subscription.h"
#include "platform/store/query_shape.h"
#include "platform/store/snapshots.h"
#include "platform/store/store_backend.h"
#include "platform/store/write.h"

namespace mrv::platform::store {

class CollectionReference;
class DocumentReference;

// The named conditions of one field, for designated initialisers:
// `query.where("state", {.whereIn = ArrayValue{"scheduled", "ongoing"}})`. Each given one adds a
// condition; `isNull` true asks for null, false for any value but null.
struct Where {
  std::optional<Value> isEqualTo;
  std::optional<Value> isNotEqualTo;
  std::optional<Value> isLessThan;
  std::optional<Value> isLessThanOrEqualTo;
  std::optional<Value> isGreaterThan;
  std::optional<Value> isGreaterThanOrEqualTo;
  std::optional<Value> arrayContains;
  std::optional<ArrayValue> arrayContainsAny;
  std::optional<ArrayValue> whereIn;
  std::optional<ArrayValue> whereNotIn;
  std::optional<bool> isNull;
};

using QuerySnapshotCallback = std::function<void(const QuerySnapshot&)>;
using DocumentSnapshotCallback = std::function<void(const DocumentSnapshot&)>;
using StoreErrorCallback = std::function<void(const Error&)>;

// An immutable query: every step returns a new query and leaves this one usable. A query that the
// store cannot run (for example `in` with more than 30 values) fails with "invalid-argument" when
// it is read: get() fails, snapshots() delivers one error and ends.
class Query {
 public:
  Query() = default;

  Query where(const FieldPath& field, FilterOp op, const Value& value) const;
  Query where(const FieldPath& field, const Where& conditions) const;
  Query whereEqualTo(const FieldPath& field, const Value& value) const {
    return where(field, FilterOp::Equal, value);
  }
  Query whereNotEqualTo(const FieldPath& field, const Value& value) const {
    return where(field, FilterOp::NotEqual, value);
  }
  Query whereLessThan(const FieldPath& field, const Value& value) const {
    return where(field, FilterOp::LessThan, value);
  }
  Query whereLessThanOrEqualTo(const FieldPath& f, const Value& v) const {
    return where(f, FilterOp::LessThanOrEqual, v);
  }
  Query whereGreaterThan(const FieldPath& field, const Value& value) const {
    return where(field, FilterOp::GreaterThan, value);
  }
  Query whereGreaterThanOrEqualTo(const FieldPath& f, const Value& v) const {
    return where(f, FilterOp::GreaterThanOrEqual, v);
  }
  Query whereArrayContains(const FieldPath& f, const Value& v) const {
    return where(f, FilterOp::ArrayContains, v);
  }
  Query whereArrayContainsAny(const FieldPath& f, const ArrayValue& v) const {
    return where(f, FilterOp::ArrayContainsAny, v);
  }
  Query whereIn(const FieldPath& field, const ArrayValue& values) const {
    return where(field, FilterOp::In, values);
  }
  Query whereNotIn(const FieldPath& field, const ArrayValue& values) const {
    return where(field, FilterOp::NotIn, values);
  }
  Query whereIsNull(const FieldPath& field) const { return where(field, FilterOp::Equal, Value()); }
  Query whereIsNotNull(const FieldPath& field) const {
    return where(field, FilterOp::NotEqual, Value());
  }
  Query whereDocumentIdIn(const QStringList& ids) const {
    return where(FieldPath::documentId(), FilterOp::In, Value(ids));
  }

  Query orderBy(const FieldPath& field, bool descending = false) const;
  Query orderByDescending(const FieldPath& field) const { return orderBy(field, true); }
  Query limit(qint64 count) const;
  // The last `count` documents of the ordered result (in the result's order).
  Query limitToLast(qint64 count) const;

  QCoro::Task<QuerySnapshot> get(Source source = Source::Default) const;
  // The number of matching documents (limit applied), without reading them out.
  QCoro::Task<qint64> count() const;
  // A snapshot now and one per change of the result; no event when nothing in the result
  // changed. Cancelling (or dropping) the handle stops the callbacks.
  [[nodiscard]] Subscription snapshots(QuerySnapshotCallback onNext,
                                       StoreErrorCallback onError = {}) const;

  const QueryShape& shape() const { return m_spec; }
  const std::shared_ptr<StoreBackend>& backend() const { return m_backend; }

  friend bool operator==(const Query& a, const Query& b) {
    return a.m_backend == b.m_backend && a.m_spec == b.m_spec;
  }

 protected:
  Query(std::shared_ptr<StoreBackend> backend, QueryShape shape)
      : m_backend(std::move(backend)), m_spec(std::move(shape)) {}

  std::shared_ptr<StoreBackend> m_backend;
  QueryShape m_spec;

  friend class CollectionReference;
  friend class QuerySnapshot;
};

size_t qHash(const Query& query, size_t seed = 0);

// A collection: itself the query of all its documents.
class CollectionReference : public Query {
 public:
  CollectionReference() = default;
  // Throws Error "invalid-argument" for a path that is not a collection's.
  CollectionReference(std::shared_ptr<StoreBackend> backend, const QString& path);

  QString id() const;
  const QString& path() const { return m_spec.collectionPath; }
  // The document a sub-collection belongs to; none for a top-level collection.
  std::optional<DocumentReference> parent() const;

  // A reference with a new unique id (20 letters and digits), made at once, before any write.
  DocumentReference doc() const;
  // Throws Error "invalid-argument" for an id with "/", or "." or "..", or an empty one.
  DocumentReference doc(const QString& id) const;
  // Writes a new document under a new unique id; completes with its reference.
  QCoro::Task<DocumentReference> add(const MapValue& data) const;

  friend bool operator==(const CollectionReference& a, const CollectionReference& b) {
    return a.m_backend == b.m_backend && a.path() == b.path();
  }

 private:
  // A path already known to be a collection's: a valid parent and checked new segments.
  struct Checked {};
  CollectionReference(std::shared_ptr<StoreBackend> backend, const QString& path, Checked);
  friend class DocumentReference;
};

// One document, whether it exists or not.
class DocumentReference {
 public:
  DocumentReference() = default;
  // Throws Error "invalid-argument" for a path that is not a document's.
  DocumentReference(std::shared_ptr<StoreBackend> backend, const QString& path);

  QString id() const;
  const QString& path() const { return m_path; }
  CollectionReference parent() const;
  CollectionReference collection(const QString& relativePath) const;

  QCoro::Task<DocumentSnapshot> get(Source source = Source::Default) const;
  QCoro::Task<> set(const MapValue& data, const SetOptions& options = {}) const;
  // Keys are dotted field paths ("settings.muted"); values may be server values. Fails with
  // "not-found" when the document does not exist.
  QCoro::Task<> update(const MapValue& dottedFields) const;
  QCoro::Task<> updatePaths(const QList<FieldUpdate>& fields) const;
  QCoro::Task<> remove() const;

  [[nodiscard]] Subscription snapshots(DocumentSnapshotCallback onNext,
                                       StoreErrorCallback onError = {}) const;

  const std::shared_ptr<StoreBackend>& backend() const { return m_backend; }

  friend bool operator==(const DocumentReference& a, const DocumentReference& b) {
    return a.m_backend == b.m_backend && a.m_path == b.m_path;
  }

 private:
  // A path already known to be a document's: a valid collection and a checked id.
  struct Checked {};
  DocumentReference(std::shared_ptr<StoreBackend> backend, const QString& path, Checked);
  friend class CollectionReference;

  std::shared_ptr<StoreBackend> m_backend;
  QString m_path;
};

size_t qHash(const DocumentReference& reference, size_t seed = 0);

// A new document id: 20 letters and digits from a cryptographically seeded generator.
QString newDocumentId();

}  // namespace mrv::platform::store
