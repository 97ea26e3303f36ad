#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <optional>

#include "platform/store/document_list.h"
#include "platform/store/query_shape.h"

namespace mrv::platform::store {

// How one document's place in a query result changed; see DocumentChange.
struct DocumentDataChange {
  enum class Type { Added, Modified, Removed };
  Type type = Type::Added;
  DocumentData document;
  qsizetype oldIndex = -1;  // -1 for an addition
  qsizetype newIndex = -1;  // -1 for a removal
};

// A live query's new result and its changes from the previous one. The changes come removals
// first, then additions, then modifications; applied one after the other to the previous result,
// the indexes give the new one. A first result lists none: each of its documents is an addition
// at its own index (QuerySnapshot spells them out when asked).
struct QueryUpdate {
  DocumentList documents;
  QList<DocumentDataChange> changes;
  bool first = false;
};

// The last result of a live query, kept where the query runs (a backend's worker), so that a
// commit costs what it changed, not what the result holds: the result is patched from the
// documents that changed, each found by its path and put in place by a search, and only the
// changes travel to the listener, with a result that shares all it did not change with the one
// before.
class QueryView {
 public:
  explicit QueryView(QueryShape shape);

  const QueryShape& shape() const { return m_shape; }
  bool hasResult() const { return m_hasResult; }

  // Takes a whole result of the query. The update, or nothing when no document of the result
  // changed.
  std::optional<QueryUpdate> reset(QList<DocumentData> result);

  // Takes the new state of documents of the query's collection that changed (a deleted one with
  // exists == false). False when that is not enough to know the new result (a document left a
  // full limit window: the next one is not known here); then the caller runs the query and
  // resets. Otherwise `update` is the update, or nothing when the result did not change.
  bool patch(const QList<DocumentData>& changed, std::optional<QueryUpdate>* update);

 private:
  // Where a document is in a result, and the document as it is there.
  struct Place {
    qsizetype index = -1;
    const DocumentData* document = nullptr;
  };
  using Places = QHash<QString, Place>;

  bool before(const DocumentData& a, const DocumentData& b) const;
  DocumentList::Before ordering() const {
    return [this](const DocumentData& a, const DocumentData& b) { return before(a, b); };
  }
  // The result's documents by path, made at the first patch after a whole result (a query read
  // once never needs them).
  void keepByPath();
  std::optional<QueryUpdate> take(DocumentList next, const QSet<QString>& candidates,
                                  const Places& was, const Places& is);

  QueryShape m_shape;
  QList<OrderBy> m_order;
  DocumentList m_docs;
  QHash<QString, DocumentData> m_byPath;
  bool m_byPathKept = false;
  bool m_hasResult = false;
};

}  // namespace mrv::platform::store
