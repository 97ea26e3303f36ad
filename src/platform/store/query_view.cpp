#include "platform/store/query_view.h"

#include <QHash>
#include <algorithm>

namespace mrv::platform::store {
namespace {

// Beyond this many changed documents a patch costs more than running the query again: each one is
// looked up in the result by a walk through it.
constexpr qsizetype kMostPatchedDocuments = 100;

qsizetype indexOf(const QList<DocumentData>& docs, const QString& path) {
  for (qsizetype i = 0; i < docs.size(); ++i) {
    if (docs[i].path == path) return i;
  }
  return -1;
}

}  // namespace

QueryView::QueryView(QueryShape shape)
    : m_shape(std::move(shape)), m_order(m_shape.normalizedOrder()) {}

bool QueryView::before(const DocumentData& a, const DocumentData& b) const {
  return m_shape.lessThan(a, b, m_order);
}

std::optional<QueryUpdate> QueryView::reset(QList<DocumentData> result) {
  QSet<QString> candidates;
  if (m_hasResult) {
    candidates.reserve(m_docs.size() + result.size());
    for (const DocumentData& d : std::as_const(m_docs)) candidates.insert(d.path);
    for (const DocumentData& d : std::as_const(result)) candidates.insert(d.path);
  }
  return take(std::move(result), std::move(candidates));
}

bool QueryView::patch(const QList<DocumentData>& changed, std::optional<QueryUpdate>* update) {
  if (!m_hasResult || changed.size() > kMostPatchedDocuments) return false;
  const qint64 limit = m_shape.limit;
  if (limit == 0) {
    *update = std::nullopt;
    return true;
  }
  QSet<QString> candidates;
  QList<DocumentData> next = m_docs;
  // Every changed document out, then in again where it belongs now.
  for (const DocumentData& d : changed) {
    candidates.insert(d.path);
    const qsizetype at = indexOf(next, d.path);
    if (at >= 0) next.remove(at);
  }
  for (const DocumentData& d : changed) {
    if (!m_shape.matches(d)) continue;
    const auto at = std::lower_bound(
        next.begin(), next.end(), d,
        [this](const DocumentData& a, const DocumentData& b) { return before(a, b); });
    next.insert(at - next.begin(), d);
  }
  // Documents that were never read lie beyond the edge of a full window: the new window is only
  // known if it still reaches no further than that edge (else the next one in is not known here).
  if (limit >= 0 && m_docs.size() >= limit) {
    if (next.size() < limit) return false;
    if (m_shape.limitToLast ? before(next[next.size() - limit], m_docs.front())
                            : before(m_docs.back(), next[limit - 1]))
      return false;
  }
  if (limit >= 0 && next.size() > limit) {
    const qsizetype cut = next.size() - limit;
    if (m_shape.limitToLast) {
      for (qsizetype i = 0; i < cut; ++i) candidates.insert(next[i].path);
      next.remove(0, cut);
    } else {
      for (qsizetype i = limit; i < next.size(); ++i) candidates.insert(next[i].path);
      next.resize(limit);
    }
  }
  *update = take(std::move(next), std::move(candidates));
  return true;
}

// Only documents named in `candidates` may differ between the previous result and `next` (all of
// them on the first result).
std::optional<QueryUpdate> QueryView::take(QList<DocumentData> next, QSet<QString> candidates) {
  QList<DocumentDataChange> changes;
  if (!m_hasResult) {
    m_hasResult = true;
    m_docs = next;
    return QueryUpdate{std::move(next), {}, true};
  }

  // Where each candidate was and is: by a walk when they are few, by a table when they are many.
  QHash<QString, qsizetype> oldAt;
  QHash<QString, qsizetype> newAt;
  if (candidates.size() > kMostPatchedDocuments) {
    for (qsizetype i = 0; i < m_docs.size(); ++i) oldAt.insert(m_docs[i].path, i);
    for (qsizetype i = 0; i < next.size(); ++i) newAt.insert(next[i].path, i);
  } else {
    for (const QString& path : std::as_const(candidates)) {
      if (const qsizetype i = indexOf(m_docs, path); i >= 0) oldAt.insert(path, i);
      if (const qsizetype i = indexOf(next, path); i >= 0) newAt.insert(path, i);
    }
  }
  QList<qsizetype> removed;
  QList<qsizetype> added;
  QList<qsizetype> modified;
  for (const QString& path : std::as_const(candidates)) {
    const qsizetype was = oldAt.value(path, -1);
    const qsizetype is = newAt.value(path, -1);
    if (was >= 0 && is < 0) {
      removed.append(was);
    } else if (was < 0 && is >= 0) {
      added.append(is);
    } else if (was >= 0 && is >= 0) {
      const DocumentData& old = m_docs[was];
      if (old.version != next[is].version && !(old.data == next[is].data)) modified.append(is);
    }
  }
  if (removed.isEmpty() && added.isEmpty() && modified.isEmpty()) {
    m_docs = std::move(next);  // versions may have moved on without a change of data
    return std::nullopt;
  }
  std::sort(removed.begin(), removed.end());
  std::sort(added.begin(), added.end());
  std::sort(modified.begin(), modified.end());

  // The tracked list starts as the previous result and takes each change in turn.
  QList<DocumentData> tracked = m_docs;
  auto insertSorted = [&](const DocumentData& d) {
    const auto at = std::lower_bound(
        tracked.begin(), tracked.end(), d,
        [this](const DocumentData& a, const DocumentData& b) { return before(a, b); });
    const qsizetype index = at - tracked.begin();
    tracked.insert(index, d);
    return index;
  };
  qsizetype gone = 0;
  for (const qsizetype was : std::as_const(removed)) {
    const qsizetype at = was - gone++;
    tracked.remove(at);
    changes.append({DocumentDataChange::Type::Removed, m_docs[was], at, -1});
  }
  for (const qsizetype is : std::as_const(added))
    changes.append({DocumentDataChange::Type::Added, next[is], -1, insertSorted(next[is])});
  for (const qsizetype is : std::as_const(modified)) {
    const qsizetype from = indexOf(tracked, next[is].path);
    tracked.remove(from);
    changes.append({DocumentDataChange::Type::Modified, next[is], from, insertSorted(next[is])});
  }
  m_docs = next;
  return QueryUpdate{std::move(next), std::move(changes), false};
}

}  // namespace mrv::platform::store
