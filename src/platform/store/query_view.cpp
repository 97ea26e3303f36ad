#include "platform/store/query_view.h"

#include <QHash>
#include <algorithm>

namespace mrv::platform::store {

QueryView::QueryView(std::shared_ptr<StoreBackend> backend, QueryShape shape)
    : m_backend(std::move(backend)), m_spec(std::move(shape)), m_order(m_spec.normalizedOrder()) {}

std::optional<QuerySnapshot> QueryView::apply(const QList<DocumentData>& result) {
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

}  // namespace mrv::platform::store
