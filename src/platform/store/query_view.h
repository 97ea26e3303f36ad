#pragma once

#include <optional>

#include "platform/store/snapshots.h"

namespace mrv::platform::store {

// Keeps the previous result of a live query and turns each new result into a snapshot with its
// document changes, or into nothing when no document of the result changed.
class QueryView {
 public:
  QueryView(std::shared_ptr<StoreBackend> backend, QueryShape shape);

  std::optional<QuerySnapshot> apply(const QList<DocumentData>& result);

 private:
  std::shared_ptr<StoreBackend> m_backend;
  QueryShape m_spec;
  QList<OrderBy> m_order;
  QList<DocumentData> m_docs;
  bool m_first = true;
};

}  // namespace mrv::platform::store
