#pragma once

#include <QList>
#include <QSet>
#include <optional>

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
  QList<DocumentData> documents;
  QList<DocumentDataChange> changes;
  bool first = false;
};

// The last result of a live query, kept where the query runs (a backend's worker), so that a
// commit costs what it changed: the result is patched from the documents that changed and only
// the changes travel to the listener.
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
  bool before(const DocumentData& a, const DocumentData& b) const;
  std::optional<QueryUpdate> take(QList<DocumentData> next, QSet<QString> candidates);

  QueryShape m_shape;
  QList<OrderBy> m_order;
  QList<DocumentData> m_docs;
  bool m_hasResult = false;
};

}  // namespace mrv::platform::store
