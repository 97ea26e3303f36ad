#pragma once

#include <QList>
#include <memory>

#include "platform/store/query_view.h"

namespace mrv::platform::store {

class StoreBackend;
class DocumentReference;
class Query;

// One read of one document: whether it exists and, when it does, its data.
class DocumentSnapshot {
 public:
  DocumentSnapshot() = default;
  DocumentSnapshot(std::shared_ptr<StoreBackend> backend, DocumentData document)
      : m_backend(std::move(backend)), m_document(std::move(document)) {}

  QString id() const { return m_document.id(); }
  const QString& path() const { return m_document.path; }
  DocumentReference reference() const;
  bool exists() const { return m_document.exists; }
  // Empty when the document does not exist.
  const MapValue& data() const { return m_document.data; }
  // The value at a field path, or nullptr when the document lacks it.
  const Value* get(const FieldPath& field) const { return field.lookup(m_document.data); }
  // The backend's version of the document (grows with every write of it).
  qint64 version() const { return m_document.version; }
  const DocumentData& document() const { return m_document; }

 private:
  std::shared_ptr<StoreBackend> m_backend;
  DocumentData m_document;
};

// A document of a query result: it always exists.
using QueryDocumentSnapshot = DocumentSnapshot;

// How one document's place in a query result changed since the previous snapshot. The changes of
// a snapshot come removals first, then additions, then modifications; applied one after the other
// to the previous list of documents, the indexes give the new list.
struct DocumentChange {
  using Type = DocumentDataChange::Type;
  Type type = Type::Added;
  DocumentSnapshot document;
  qsizetype oldIndex = -1;  // -1 for an addition
  qsizetype newIndex = -1;  // -1 for a removal
};

// A query result. Made from what the backend posted (its documents and their changes) without
// touching each document: the snapshots of the documents and changes are made when first asked
// for, so a live query of many documents costs the thread that hears it what changed, not what
// it holds.
class QuerySnapshot {
 public:
  QuerySnapshot() = default;
  QuerySnapshot(std::shared_ptr<StoreBackend> backend, QueryShape query, QueryUpdate update)
      : m_backend(std::move(backend)),
        m_query(std::move(query)),
        m_update(std::make_shared<const QueryUpdate>(std::move(update))) {}

  Query query() const;
  const QList<DocumentSnapshot>& docs() const;
  const QList<DocumentChange>& docChanges() const;
  qsizetype size() const { return m_update ? m_update->documents.size() : 0; }
  bool isEmpty() const { return size() == 0; }

 private:
  std::shared_ptr<StoreBackend> m_backend;
  QueryShape m_query;
  std::shared_ptr<const QueryUpdate> m_update;
  mutable std::shared_ptr<const QList<DocumentSnapshot>> m_docs;
  mutable std::shared_ptr<const QList<DocumentChange>> m_changes;
};

}  // namespace mrv::platform::store
