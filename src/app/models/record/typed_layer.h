#pragma once

#include <QCoro/QCoroTask>
#include <QHashFunctions>
#include <QList>
#include <concepts>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <typeinfo>

#include "app/models/record/schema.h"
#include "engine/subscription.h"
#include "platform/store/document_store.h"

// The typed layer over the document store: for a record R, a collection reference, queries, a
// document reference and three snapshots that turn documents into records and records into
// documents. A record opts into it with a collection path and the writes it offers:
//
//   static constexpr const char* kCollectionPath = "users";  // top-level collections only
//   static constexpr ::mrv::models::TypedOps kTypedOps{.update = true};
//
// and, where it has them, MRV_RECORD_UPDATE (the named `update` arguments), MRV_QUERY_METHODS
// (per-field filters and orderings) and a DocumentMethods specialisation (sub-collections).
namespace mrv::models {

namespace store = platform::store;
using store::Source;
using StoreErrorCallback = store::StoreErrorCallback;

// The writes a record's typed layer offers; the others do not compile.
struct TypedOps {
  bool add = false;
  bool set = false;
  bool update = false;
  bool transactionUpdate = false;
  bool remove = false;
  bool transactionDelete = false;
};

template <class R>
concept StoredRecord = Record<R> && requires {
  R::kTypedOps;
};
template <class R>
concept HasUpdate = requires(const typename R::Update& u) {
  u.toMap();
};

// The named arguments of `update` and `transactionUpdate`: the record's `Update`, and its
// `TransactionUpdate` where the transaction's write takes other arguments. A record without them
// gets a placeholder, so that its document reference still compiles without those writes.
struct NoUpdateArguments {};
template <class R>
struct UpdateArguments {
  using type = NoUpdateArguments;
};
template <class R>
requires requires {
  typename R::Update;
}
struct UpdateArguments<R> {
  using type = typename R::Update;
};
template <class R>
struct TransactionUpdateArguments {
  using type = typename UpdateArguments<R>::type;
};
template <class R>
requires requires {
  typename R::TransactionUpdate;
}
struct TransactionUpdateArguments<R> {
  using type = typename R::TransactionUpdate;
};

// The conversions between a document and a record. A record with an `id` reads the document id
// into it (a stored "id" key wins) and never stores it; a record without one (Person) reads and
// writes the document data as it is.
template <class R>
R fromFirestore(const store::DocumentSnapshot& snapshot) {
  if (!R::schema().hasIdField()) return R::fromJson(snapshot.data());
  MapValue json;
  json.reserve(snapshot.data().size() + 1);
  json.appendNew(QStringLiteral("id"), Value(snapshot.id()));
  for (const auto& [key, value] : snapshot.data()) json.insert(key, value);
  return R::fromJson(json);
}

template <class R>
MapValue toFirestore(const R& record) {
  MapValue json = record.toJson();
  if (R::schema().hasIdField()) json.remove(QStringLiteral("id"));
  return json;
}

// ---- Per-field query conditions ----

// The operators a filter method may offer.
enum QueryOp : unsigned {
  kIsEqualTo = 1u << 0,
  kIsNotEqualTo = 1u << 1,
  kIsGreaterThanOrEqualTo = 1u << 2,
  kArrayContains = 1u << 3,
  kArrayContainsAny = 1u << 4,
  kWhereIn = 1u << 5,
  kIsNull = 1u << 6,
};

// An operator the field does not offer: nothing converts to it, so naming it does not compile.
struct NotOffered {};

template <class T>
struct ListElement {
  using type = NotOffered;
};
template <class T>
struct ListElement<QList<T>> {
  using type = T;
};

template <bool Offered, class T>
using OpArg = std::conditional_t<Offered, std::optional<T>, NotOffered>;

// The named conditions of one field, e.g. `whereUid({.whereIn = uids})`. Values are of the field's
// own type and pass through its stored form.
template <class M, unsigned Ops>
struct FieldWhere {
  using V = Unwrapped<M>;
  using E = typename ListElement<V>::type;
  [[no_unique_address]] OpArg<(Ops & kIsEqualTo) != 0, V> isEqualTo;
  [[no_unique_address]] OpArg<(Ops & kIsNotEqualTo) != 0, V> isNotEqualTo;
  [[no_unique_address]] OpArg<(Ops & kIsGreaterThanOrEqualTo) != 0, V> isGreaterThanOrEqualTo;
  [[no_unique_address]] OpArg<(Ops & kArrayContains) != 0, E> arrayContains;
  [[no_unique_address]] OpArg<(Ops & kArrayContainsAny) != 0, QList<E>> arrayContainsAny;
  [[no_unique_address]] OpArg<(Ops & kWhereIn) != 0, QList<V>> whereIn;
  [[no_unique_address]] OpArg<(Ops & kIsNull) != 0, bool> isNull;
};

// A stream callback that decodes each store snapshot into `Typed` with `decode` and hands it on; a
// snapshot that does not decode goes to `onError` instead, and the stream goes on.
template <class Typed, class Raw>
std::function<void(const Raw&)> decodingEach(std::function<Typed(const Raw&)> decode,
                                             std::function<void(const Typed&)> onNext,
                                             StoreErrorCallback onError) {
  return [decode = std::move(decode), onNext = std::move(onNext),
          onError = std::move(onError)](const Raw& raw) {
    std::optional<Typed> typed;
    try {
      typed.emplace(decode(raw));
    } catch (const Error& e) {
      if (onError) onError(e);
      return;
    }
    onNext(*typed);
  };
}

// Specialised per record (MRV_QUERY_METHODS) with its `where…` and `orderBy…` methods.
template <class R, class Self>
struct QueryMethods {};
// Specialised per record with its sub-collection references.
template <class R, class Self>
struct DocumentMethods {};

template <class R>
class TypedDocumentReference;
template <class R>
class TypedCollectionReference;
template <class R>
class TypedQuerySnapshot;
template <class R>
class TypedDocumentSnapshot;
template <class R>
class LiveQueryDecoder;

// ---- Query ----

// An immutable query of records: every step returns a new query.
template <class R>
class TypedQuery : public QueryMethods<R, TypedQuery<R>> {
 public:
  using Snapshot = TypedQuerySnapshot<R>;
  using SnapshotCallback = std::function<void(const TypedQuerySnapshot<R>&)>;

  explicit TypedQuery(store::Query query) : m_query(std::move(query)) {}

  TypedQuery limit(qint64 count) const { return TypedQuery(m_query.limit(count)); }

  // One read; fails with the store's error or with the first document that does not decode.
  QCoro::Task<TypedQuerySnapshot<R>> get(Source source = Source::Default) const;
  // A snapshot now and one per change of the result, each decoding only the documents that
  // changed. A snapshot holding a document that does not decode arrives as an error event; the
  // stream goes on.
  [[nodiscard]] Subscription snapshots(SnapshotCallback onNext,
                                       StoreErrorCallback onError = {}) const;

  // The built query of the store, e.g. for counting.
  const store::Query& reference() const { return m_query; }

  friend bool operator==(const TypedQuery& a, const TypedQuery& b) {
    return a.m_query == b.m_query;
  }
  friend size_t qHash(const TypedQuery& q, size_t seed = 0) {
    return qHashMulti(seed, typeid(TypedQuery).hash_code(), q.m_query);
  }

  // For the generated filter and order methods.
  template <class M, unsigned Ops>
  TypedQuery applyWhere(M R::*member, const FieldWhere<M, Ops>& where) const;
  template <class M>
  TypedQuery applyOrderBy(M R::*member, bool descending) const {
    return TypedQuery(m_query.orderBy(R::schema().keyOf(member), descending));
  }
  TypedQuery applyDocumentIdIn(const QStringList& ids) const {
    return TypedQuery(m_query.whereDocumentIdIn(ids));
  }

 protected:
  store::Query m_query;
};

// ---- Collection reference ----

template <class R>
class TypedCollectionReference : public TypedQuery<R> {
 public:
  // The record's own collection on `store`.
  explicit TypedCollectionReference(const store::DocumentStore& store) requires requires {
    R::kCollectionPath;
  } : TypedCollectionReference(store.collection(QString::fromLatin1(R::kCollectionPath))) {
  }
  // Any collection of R's documents, e.g. a sub-collection.
  explicit TypedCollectionReference(store::CollectionReference collection)
      : TypedQuery<R>(collection), m_collection(std::move(collection)) {}

  QString id() const { return m_collection.id(); }
  const QString& path() const { return m_collection.path(); }
  const store::CollectionReference& collectionReference() const { return m_collection; }

  TypedDocumentReference<R> doc(const QString& id) const {
    return TypedDocumentReference<R>(m_collection.doc(id));
  }
  // A reference with a new unique id, made before any write.
  TypedDocumentReference<R> doc() const { return TypedDocumentReference<R>(m_collection.doc()); }

  // Writes the record's stored form under a new unique id (the record's own id is ignored).
  QCoro::Task<TypedDocumentReference<R>> add(const R& record) const requires(R::kTypedOps.add) {
    const store::CollectionReference collection = m_collection;
    const MapValue data = toFirestore(record);
    co_return TypedDocumentReference<R>(co_await collection.add(data));
  }

  friend bool operator==(const TypedCollectionReference& a, const TypedCollectionReference& b) {
    return a.m_collection == b.m_collection;
  }
  friend size_t qHash(const TypedCollectionReference& c, size_t seed = 0) {
    return qHashMulti(seed, typeid(TypedCollectionReference).hash_code(),
                      c.m_collection.backend().get(), c.path());
  }

 private:
  store::CollectionReference m_collection;
};

// ---- Document reference ----

template <class R>
class TypedDocumentReference : public DocumentMethods<R, TypedDocumentReference<R>> {
 public:
  using SnapshotCallback = std::function<void(const TypedDocumentSnapshot<R>&)>;

  explicit TypedDocumentReference(store::DocumentReference reference)
      : m_reference(std::move(reference)) {}

  QString id() const { return m_reference.id(); }
  TypedCollectionReference<R> parent() const {
    return TypedCollectionReference<R>(m_reference.parent());
  }
  const store::DocumentReference& reference() const { return m_reference; }

  QCoro::Task<TypedDocumentSnapshot<R>> get(Source source = Source::Default) const {
    const store::DocumentReference reference = m_reference;
    co_return TypedDocumentSnapshot<R>(co_await reference.get(source));
  }
  [[nodiscard]] Subscription snapshots(SnapshotCallback onNext,
                                       StoreErrorCallback onError = {}) const {
    return m_reference.snapshots(
        decodingEach<TypedDocumentSnapshot<R>, store::DocumentSnapshot>(
            [](const store::DocumentSnapshot& raw) { return TypedDocumentSnapshot<R>(raw); },
            std::move(onNext), onError),
        onError);
  }

  // Overwrites the whole document with the record's stored form.
  QCoro::Task<> set(const R& record) const requires(R::kTypedOps.set) {
    const store::DocumentReference reference = m_reference;
    const MapValue data = toFirestore(record);
    co_await reference.set(data);
  }

  // Writes exactly the given arguments (none: an update with no keys); fails with "not-found"
  // when the document does not exist.
  QCoro::Task<> update(const typename UpdateArguments<R>::type& fields) const
      requires(R::kTypedOps.update&& HasUpdate<R>) {
    const store::DocumentReference reference = m_reference;
    const MapValue data = fields.toMap();
    co_await reference.update(data);
  }
  void transactionUpdate(store::Transaction& transaction,
                         const typename TransactionUpdateArguments<R>::type& fields) const
      requires(R::kTypedOps.transactionUpdate &&
               !std::same_as<typename TransactionUpdateArguments<R>::type, NoUpdateArguments>) {
    transaction.update(m_reference, fields.toMap());
  }

  QCoro::Task<> remove() const requires(R::kTypedOps.remove) {
    const store::DocumentReference reference = m_reference;
    co_await reference.remove();
  }
  void transactionDelete(store::Transaction& transaction) const
      requires(R::kTypedOps.transactionDelete) {
    transaction.remove(m_reference);
  }

  friend bool operator==(const TypedDocumentReference& a, const TypedDocumentReference& b) {
    return a.m_reference == b.m_reference;
  }
  friend size_t qHash(const TypedDocumentReference& d, size_t seed = 0) {
    return qHashMulti(seed, typeid(TypedDocumentReference).hash_code(), d.m_reference);
  }

 private:
  store::DocumentReference m_reference;
};

// ---- Snapshots ----

// One read of one document, decoded once when made (a failure throws).
template <class R>
class TypedDocumentSnapshot {
 public:
  explicit TypedDocumentSnapshot(store::DocumentSnapshot raw) : m_raw(std::move(raw)) {
    if (m_raw.exists()) m_data.emplace(fromFirestore<R>(m_raw));
  }

  QString id() const { return m_raw.id(); }
  bool exists() const { return m_raw.exists(); }
  TypedDocumentReference<R> reference() const {
    return TypedDocumentReference<R>(m_raw.reference());
  }
  // The record; none when the document does not exist.
  const std::optional<R>& data() const { return m_data; }
  const store::DocumentSnapshot& raw() const { return m_raw; }

 private:
  store::DocumentSnapshot m_raw;
  std::optional<R> m_data;
};

// A document of a query result: it exists, so its record is always there. Copies share one
// decoded record, and so do the snapshots of a live query while the document stays unchanged.
template <class R>
class TypedQueryDocumentSnapshot {
 public:
  explicit TypedQueryDocumentSnapshot(store::DocumentSnapshot raw)
      : m_decoded(std::make_shared<const Decoded>(Decoded{fromFirestore<R>(raw), std::move(raw)})) {
  }

  QString id() const { return m_decoded->raw.id(); }
  TypedDocumentReference<R> reference() const {
    return TypedDocumentReference<R>(m_decoded->raw.reference());
  }
  const R& data() const { return *m_decoded->data; }
  // The document as it was decoded: in a live query, as its data last changed.
  const store::DocumentSnapshot& raw() const { return m_decoded->raw; }

 private:
  friend class LiveQueryDecoder<R>;
  // No record only in a live query's own list, for a document that did not decode; a snapshot
  // holding it is never made.
  struct Decoded {
    std::optional<R> data;
    store::DocumentSnapshot raw;
    std::exception_ptr failure;
  };
  explicit TypedQueryDocumentSnapshot(std::shared_ptr<const Decoded> decoded)
      : m_decoded(std::move(decoded)) {}

  std::shared_ptr<const Decoded> m_decoded;
};

template <class R>
class TypedQuerySnapshot {
 public:
  // Decodes every document; one that does not decode fails the whole snapshot.
  explicit TypedQuerySnapshot(store::QuerySnapshot raw) : m_raw(std::move(raw)) {
    m_docs.reserve(m_raw.docs().size());
    for (const auto& doc : m_raw.docs()) m_docs.append(TypedQueryDocumentSnapshot<R>(doc));
  }

  const QList<TypedQueryDocumentSnapshot<R>>& docs() const { return m_docs; }
  qsizetype size() const { return m_docs.size(); }
  bool isEmpty() const { return m_docs.isEmpty(); }
  // The store's snapshot, with its document changes.
  const store::QuerySnapshot& raw() const { return m_raw; }

 private:
  friend class LiveQueryDecoder<R>;
  TypedQuerySnapshot(store::QuerySnapshot raw, QList<TypedQueryDocumentSnapshot<R>> docs)
      : m_raw(std::move(raw)), m_docs(std::move(docs)) {}

  store::QuerySnapshot m_raw;
  QList<TypedQueryDocumentSnapshot<R>> m_docs;
};

// The records of a live query's latest result. A new result decodes only the documents that were
// added or modified, following its changes, and keeps the records of the others: a change costs
// the thread that hears it what changed, not what the result holds. A document that does not
// decode keeps its place with its failure until it changes or leaves, and fails every snapshot
// that holds it.
template <class R>
class LiveQueryDecoder {
 public:
  // Throws the failure of the first document of `raw` that does not decode.
  TypedQuerySnapshot<R> next(const store::QuerySnapshot& raw) {
    // A result that does not follow from the previous one by its changes is decoded whole.
    if (!follow(raw.docChanges()) || m_docs.size() != raw.size()) {
      m_docs.clear();
      m_failures = 0;
      m_docs.reserve(raw.size());
      for (const store::DocumentSnapshot& doc : raw.docs()) m_docs.append(decode(doc));
    }
    if (m_failures > 0) {
      for (const auto& doc : std::as_const(m_docs)) {
        if (doc.m_decoded->failure) std::rethrow_exception(doc.m_decoded->failure);
      }
    }
    return TypedQuerySnapshot<R>(raw, m_docs);
  }

 private:
  using Decoded = typename TypedQueryDocumentSnapshot<R>::Decoded;

  bool follow(const QList<store::DocumentChange>& changes) {
    for (const store::DocumentChange& change : changes) {
      if (change.type != store::DocumentChange::Type::Added) {
        const qsizetype at = change.oldIndex;
        if (at < 0 || at >= m_docs.size() ||
            m_docs[at].m_decoded->raw.path() != change.document.path())
          return false;
        if (m_docs[at].m_decoded->failure) --m_failures;
        m_docs.remove(at);
      }
      if (change.type != store::DocumentChange::Type::Removed) {
        if (change.newIndex < 0 || change.newIndex > m_docs.size()) return false;
        m_docs.insert(change.newIndex, decode(change.document));
      }
    }
    return true;
  }

  TypedQueryDocumentSnapshot<R> decode(const store::DocumentSnapshot& raw) {
    Decoded decoded{std::nullopt, raw, nullptr};
    try {
      decoded.data.emplace(fromFirestore<R>(raw));
    } catch (const Error&) {
      decoded.failure = std::current_exception();
      ++m_failures;
    }
    return TypedQueryDocumentSnapshot<R>(std::make_shared<const Decoded>(std::move(decoded)));
  }

  QList<TypedQueryDocumentSnapshot<R>> m_docs;
  qsizetype m_failures = 0;
};

// ---- TypedQuery members ----

template <class R>
QCoro::Task<TypedQuerySnapshot<R>> TypedQuery<R>::get(Source source) const {
  const store::Query query = m_query;
  co_return TypedQuerySnapshot<R>(co_await query.get(source));
}

template <class R>
Subscription TypedQuery<R>::snapshots(SnapshotCallback onNext, StoreErrorCallback onError) const {
  auto decoder = std::make_shared<LiveQueryDecoder<R>>();
  return m_query.snapshots(
      decodingEach<TypedQuerySnapshot<R>, store::QuerySnapshot>(
          [decoder](const store::QuerySnapshot& raw) { return decoder->next(raw); },
          std::move(onNext), onError),
      onError);
}

template <class R>
template <class M, unsigned Ops>
TypedQuery<R> TypedQuery<R>::applyWhere(M R::*member, const FieldWhere<M, Ops>& where) const {
  using V = Unwrapped<M>;
  using E = typename ListElement<V>::type;
  const auto& schema = R::schema();
  const QString& key = schema.keyOf(member);
  const CodecContext& context = schema.context();
  auto list = [&context](const auto& values) {
    using Item = typename std::remove_cvref_t<decltype(values)>::value_type;
    ArrayValue out;
    for (const auto& v : values) out.append(ValueCodec<Item>::write(v, context));
    return out;
  };
  store::Query q = m_query;
  if constexpr ((Ops & kIsEqualTo) != 0) {
    if (where.isEqualTo) q = q.whereEqualTo(key, ValueCodec<V>::write(*where.isEqualTo, context));
  }
  if constexpr ((Ops & kIsNotEqualTo) != 0) {
    if (where.isNotEqualTo)
      q = q.whereNotEqualTo(key, ValueCodec<V>::write(*where.isNotEqualTo, context));
  }
  if constexpr ((Ops & kIsGreaterThanOrEqualTo) != 0) {
    if (where.isGreaterThanOrEqualTo) {
      q = q.whereGreaterThanOrEqualTo(key,
                                      ValueCodec<V>::write(*where.isGreaterThanOrEqualTo, context));
    }
  }
  if constexpr ((Ops & kArrayContains) != 0) {
    if (where.arrayContains)
      q = q.whereArrayContains(key, ValueCodec<E>::write(*where.arrayContains, context));
  }
  if constexpr ((Ops & kArrayContainsAny) != 0) {
    if (where.arrayContainsAny) q = q.whereArrayContainsAny(key, list(*where.arrayContainsAny));
  }
  if constexpr ((Ops & kWhereIn) != 0) {
    if (where.whereIn) q = q.whereIn(key, list(*where.whereIn));
  }
  if constexpr ((Ops & kIsNull) != 0) {
    if (where.isNull) q = *where.isNull ? q.whereIsNull(key) : q.whereIsNotNull(key);
  }
  return TypedQuery(std::move(q));
}

}  // namespace mrv::models

// ---- Describing a record's typed layer ----

// The named arguments of `update`, declared inside the record after its fields from a list
// UPDATE(V, S) in field declaration order: V(field) offers the field's value, S(field) a server
// value under the field's key as `fieldFieldValue`. The source file adds
// MRV_DEFINE_RECORD_UPDATE(R, UPDATE). A record whose `transactionUpdate` takes other arguments
// declares them the same way with MRV_RECORD_ARGUMENTS(R, TransactionUpdate, LIST) and
// MRV_DEFINE_RECORD_ARGUMENTS.
#define MRV_UPDATE_VALUE_(name) ::mrv::models::Opt<decltype(RecordType_::name)> name;
#define MRV_UPDATE_SERVER_(name) std::optional<::mrv::platform::store::FieldValue> name##FieldValue;
#define MRV_RECORD_ARGUMENTS(R, Name, UPDATE)       \
  struct Name {                                     \
    using RecordType_ = R;                          \
    UPDATE(MRV_UPDATE_VALUE_, MRV_UPDATE_SERVER_)   \
    ::mrv::platform::store::MapValue toMap() const; \
  };
#define MRV_RECORD_UPDATE(R, UPDATE) MRV_RECORD_ARGUMENTS(R, Update, UPDATE)

// A field's value and its server value share one key: the one listed later replaces the other, as
// in any map, rather than sending the key twice.
#define MRV_UPDATE_VALUE_ENTRY_(name) \
  if (name.isPresent())               \
    map.insert(schema.keyOf(&RecordType_::name), schema.encode(&RecordType_::name, name.value()));
#define MRV_UPDATE_SERVER_ENTRY_(name) \
  if (name##FieldValue)                \
    map.insert(schema.keyOf(&RecordType_::name), ::mrv::platform::store::Value(*name##FieldValue));
#define MRV_DEFINE_RECORD_ARGUMENTS(R, Name, UPDATE)          \
  ::mrv::platform::store::MapValue R::Name::toMap() const {   \
    const auto& schema = R::schema();                         \
    ::mrv::platform::store::MapValue map;                     \
    UPDATE(MRV_UPDATE_VALUE_ENTRY_, MRV_UPDATE_SERVER_ENTRY_) \
    return map;                                               \
  }
#define MRV_DEFINE_RECORD_UPDATE(R, UPDATE) MRV_DEFINE_RECORD_ARGUMENTS(R, Update, UPDATE)

// The filter and order methods of R's queries, from a list QUERY(W, O, D):
// W(method, field, ops) a filter with the operators `ops` (kIsEqualTo | kWhereIn ...),
// O(method, field) an ordering (`orderByCreatedAt(true)` for descending),
// D(method) a filter by document id (`whereDocumentId({"a", "b"})`).
#define MRV_QUERY_WHERE_(method, field, ops)                                                     \
  Self method(const ::mrv::models::FieldWhere<decltype(RecordType_::field), ops>& where) const { \
    return self().applyWhere(&RecordType_::field, where);                                        \
  }
#define MRV_QUERY_ORDER_(method, field)                          \
  Self method(bool descending = false) const {                   \
    return self().applyOrderBy(&RecordType_::field, descending); \
  }
#define MRV_QUERY_DOCUMENT_ID_(method)            \
  Self method(const QStringList& whereIn) const { \
    return self().applyDocumentIdIn(whereIn);     \
  }
#define MRV_QUERY_METHODS(R, QUERY)                                      \
  template <class Self>                                                  \
  struct QueryMethods<R, Self> {                                         \
    using RecordType_ = R;                                               \
    QUERY(MRV_QUERY_WHERE_, MRV_QUERY_ORDER_, MRV_QUERY_DOCUMENT_ID_)    \
                                                                         \
   private:                                                              \
    const Self& self() const { return static_cast<const Self&>(*this); } \
  };

// The six class names of a record's typed layer.
#define MRV_TYPED_LAYER_NAMES(R)                                             \
  using R##CollectionReference = ::mrv::models::TypedCollectionReference<R>; \
  using R##Query = ::mrv::models::TypedQuery<R>;                             \
  using R##DocumentReference = ::mrv::models::TypedDocumentReference<R>;     \
  using R##DocumentSnapshot = ::mrv::models::TypedDocumentSnapshot<R>;       \
  using R##QuerySnapshot = ::mrv::models::TypedQuerySnapshot<R>;             \
  using R##QueryDocumentSnapshot = ::mrv::models::TypedQueryDocumentSnapshot<R>;
