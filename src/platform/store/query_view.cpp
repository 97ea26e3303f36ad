#include "platform/store/query_view.h"

#include <QHash>
#include <algorithm>

namespace mrv::platform::store {
namespace {

// Beyond this many changed documents a patch costs more than running the query again.
constexpr qsizetype kMostPatchedDocuments = 100;

}  // namespace

QueryView::QueryView(QueryShape shape)
    : m_shape(std::move(shape)), m_order(m_shape.normalizedOrder()) {}

bool QueryView::before(const DocumentData& a, const DocumentData& b) const {
  return m_shape.lessThan(a, b, m_order);
}

std::optional<QueryUpdate> QueryView::reset(QList<DocumentData> result) {
  DocumentList next(std::move(result));
  if (!m_hasResult) {
    m_hasResult = true;
    m_docs = next;
    m_byPath.clear();
    m_byPathKept = false;
    return QueryUpdate{std::move(next), {}, true};
  }
  // Every document of either result may have changed: where each was and is, by a walk.
  Places was;
  Places is;
  QSet<QString> candidates;
  qsizetype i = 0;
  for (const DocumentData& d : m_docs) {
    was.insert(d.path, {i++, &d});
    candidates.insert(d.path);
  }
  i = 0;
  for (const DocumentData& d : next) {
    is.insert(d.path, {i++, &d});
    candidates.insert(d.path);
  }
  std::optional<QueryUpdate> update = take(std::move(next), candidates, was, is);
  m_byPath.clear();
  m_byPathKept = false;
  return update;
}

bool QueryView::patch(const QList<DocumentData>& changed, std::optional<QueryUpdate>* update) {
  if (!m_hasResult || changed.size() > kMostPatchedDocuments) return false;
  const qint64 limit = m_shape.limit;
  if (limit == 0) {
    *update = std::nullopt;
    return true;
  }
  keepByPath();
  const DocumentList::Before by = ordering();
  QSet<QString> candidates;
  Places was;
  DocumentList next = m_docs;
  // Every changed document out, then in again where it belongs now.
  for (const DocumentData& d : changed) {
    candidates.insert(d.path);
    const auto old = m_byPath.constFind(d.path);
    if (old == m_byPath.constEnd() || was.contains(d.path)) continue;
    const qsizetype at = m_docs.indexOf(*old, by);
    if (at < 0) continue;
    was.insert(d.path, {at, &m_docs.at(at)});
    next.remove(next.indexOf(*old, by));
  }
  for (const DocumentData& d : changed) {
    if (m_shape.matches(d)) next.insert(next.lowerBound(d, by), d);
  }
  // Documents that were never read lie beyond the edge of a full window: the new window is only
  // known if it still reaches no further than that edge (else the next one in is not known here).
  if (limit >= 0 && m_docs.size() >= limit) {
    if (next.size() < limit) return false;
    if (m_shape.limitToLast ? before(next.at(next.size() - limit), m_docs.front())
                            : before(m_docs.back(), next.at(limit - 1)))
      return false;
  }
  while (limit >= 0 && next.size() > limit) {
    const qsizetype cut = m_shape.limitToLast ? 0 : next.size() - 1;
    candidates.insert(next.at(cut).path);
    next.remove(cut);
  }
  Places is;
  for (const DocumentData& d : changed) {
    if (!m_shape.matches(d)) continue;
    const qsizetype at = next.lowerBound(d, by);
    if (at < next.size() && next.at(at).path == d.path) is.insert(d.path, {at, &next.at(at)});
  }
  // A document cut from the window was in it.
  for (const QString& path : std::as_const(candidates)) {
    if (was.contains(path) || is.contains(path)) continue;
    const auto old = m_byPath.constFind(path);
    if (old == m_byPath.constEnd()) continue;
    const qsizetype at = m_docs.indexOf(*old, by);
    if (at >= 0) was.insert(path, {at, &m_docs.at(at)});
  }
  // The documents by path follow the new result.
  QHash<QString, DocumentData> nowByPath;
  for (const QString& path : std::as_const(candidates)) {
    if (const auto found = is.constFind(path); found != is.constEnd())
      nowByPath.insert(path, *found->document);
  }
  *update = take(std::move(next), candidates, was, is);
  for (const QString& path : std::as_const(candidates)) {
    if (const auto found = nowByPath.constFind(path); found != nowByPath.constEnd())
      m_byPath.insert(path, *found);
    else
      m_byPath.remove(path);
  }
  return true;
}

void QueryView::keepByPath() {
  if (m_byPathKept) return;
  m_byPath.clear();
  m_byPath.reserve(m_docs.size());
  for (const DocumentData& d : m_docs) m_byPath.insert(d.path, d);
  m_byPathKept = true;
}

// Only documents named in `candidates` may differ between the previous result and `next`; `was`
// and `is` say where those of them are in each.
std::optional<QueryUpdate> QueryView::take(DocumentList next, const QSet<QString>& candidates,
                                           const Places& was, const Places& is) {
  const DocumentList::Before by = ordering();
  QList<const Place*> removed;
  QList<const Place*> added;
  QList<const Place*> modified;
  for (const QString& path : candidates) {
    const auto old = was.constFind(path);
    const auto now = is.constFind(path);
    const bool before = old != was.constEnd();
    const bool after = now != is.constEnd();
    if (before && !after) {
      removed.append(&*old);
    } else if (!before && after) {
      added.append(&*now);
    } else if (before && after) {
      const DocumentData& a = *old->document;
      const DocumentData& b = *now->document;
      if (a.version != b.version && !(a.data == b.data)) modified.append(&*now);
    }
  }
  if (removed.isEmpty() && added.isEmpty() && modified.isEmpty()) {
    m_docs = std::move(next);  // versions may have moved on without a change of data
    return std::nullopt;
  }
  const auto byIndex = [](const Place* a, const Place* b) { return a->index < b->index; };
  std::sort(removed.begin(), removed.end(), byIndex);
  std::sort(added.begin(), added.end(), byIndex);
  std::sort(modified.begin(), modified.end(), byIndex);

  // The tracked list starts as the previous result and takes each change in turn; it stays in
  // order throughout, so each change finds its place by a search.
  QList<DocumentDataChange> changes;
  DocumentList tracked = m_docs;
  auto insertSorted = [&](const DocumentData& d) {
    const qsizetype index = tracked.lowerBound(d, by);
    tracked.insert(index, d);
    return index;
  };
  qsizetype gone = 0;
  for (const Place* old : std::as_const(removed)) {
    const qsizetype at = old->index - gone++;
    tracked.remove(at);
    changes.append({DocumentDataChange::Type::Removed, *old->document, at, -1});
  }
  for (const Place* now : std::as_const(added))
    changes.append(
        {DocumentDataChange::Type::Added, *now->document, -1, insertSorted(*now->document)});
  for (const Place* now : std::as_const(modified)) {
    const qsizetype from = tracked.indexOf(*was.value(now->document->path).document, by);
    tracked.remove(from);
    changes.append(
        {DocumentDataChange::Type::Modified, *now->document, from, insertSorted(*now->document)});
  }
  m_docs = next;
  return QueryUpdate{std::move(next), std::move(changes), false};
}

}  // namespace mrv::platform::store
