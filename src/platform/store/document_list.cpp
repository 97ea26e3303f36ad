#include "platform/store/document_list.h"

#include <algorithm>

namespace mrv::platform::store {
namespace {

// A run is split in two when it grows past twice this; a change copies one run at most.
constexpr qsizetype kRun = 256;

}  // namespace

DocumentList::const_iterator& DocumentList::const_iterator::operator++() {
  if (++m_at == (*m_runs)[m_run].size()) {
    ++m_run;
    m_at = 0;
  }
  return *this;
}

DocumentList::DocumentList(QList<DocumentData> documents) : m_size(documents.size()) {
  m_runs.reserve((documents.size() + kRun - 1) / kRun);
  for (qsizetype start = 0; start < documents.size(); start += kRun) {
    const qsizetype end = std::min(documents.size(), start + kRun);
    QList<DocumentData> run;
    run.reserve(end - start);
    for (qsizetype i = start; i < end; ++i) run.append(std::move(documents[i]));
    m_runs.append(std::move(run));
  }
}

std::pair<qsizetype, qsizetype> DocumentList::locate(qsizetype i) const {
  Q_ASSERT(i >= 0 && i <= m_size);
  qsizetype run = 0;
  for (; run < m_runs.size() && i >= m_runs[run].size(); ++run) i -= m_runs[run].size();
  return {run, i};
}

const DocumentData& DocumentList::at(qsizetype i) const {
  Q_ASSERT(i >= 0 && i < m_size);
  const auto [run, at] = locate(i);
  return m_runs[run][at];
}

void DocumentList::insert(qsizetype i, const DocumentData& document) {
  auto [run, at] = locate(i);
  if (run == m_runs.size()) {
    // At the end: into the last run while it has room.
    if (run > 0 && m_runs[run - 1].size() < 2 * kRun) {
      m_runs[run - 1].append(document);
    } else {
      m_runs.append(QList<DocumentData>{document});
    }
  } else {
    QList<DocumentData>& into = m_runs[run];
    into.insert(at, document);
    if (into.size() > 2 * kRun) {
      QList<DocumentData> second = into.mid(kRun);
      into.resize(kRun);
      m_runs.insert(run + 1, std::move(second));
    }
  }
  ++m_size;
}

void DocumentList::remove(qsizetype i) {
  Q_ASSERT(i >= 0 && i < m_size);
  const auto [run, at] = locate(i);
  m_runs[run].remove(at);
  if (m_runs[run].isEmpty()) m_runs.remove(run);
  --m_size;
}

qsizetype DocumentList::lowerBound(const DocumentData& document, const Before& before) const {
  // The first run whose last document does not come before it holds the place.
  const auto run = std::partition_point(
      m_runs.begin(), m_runs.end(),
      [&](const QList<DocumentData>& r) { return before(r.back(), document); });
  qsizetype index = 0;
  for (auto r = m_runs.begin(); r != run; ++r) index += r->size();
  if (run == m_runs.end()) return index;
  const auto at = std::partition_point(run->begin(), run->end(),
                                       [&](const DocumentData& d) { return before(d, document); });
  return index + (at - run->begin());
}

qsizetype DocumentList::indexOf(const DocumentData& document, const Before& before) const {
  const qsizetype at = lowerBound(document, before);
  if (at < m_size && this->at(at).path == document.path) return at;
  // An order that does not tell two documents apart: look through the whole list.
  qsizetype i = 0;
  for (const DocumentData& d : *this) {
    if (d.path == document.path) return i;
    ++i;
  }
  return -1;
}

QList<DocumentData> DocumentList::toList() const {
  QList<DocumentData> all;
  all.reserve(m_size);
  for (const QList<DocumentData>& run : m_runs) all.append(run);
  return all;
}

}  // namespace mrv::platform::store
