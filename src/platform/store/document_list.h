#pragma once

#include <QList>
#include <functional>

#include "platform/store/query_shape.h"

namespace mrv::platform::store {

// A list of documents that is cheap to copy and to change a little: the documents are kept in
// shared runs of a few hundred, so a copy shares them all and a change copies only the run it
// falls in. A live query of a whole room hands its result on after every message; with a plain
// list each hand-over would copy the room.
class DocumentList {
 public:
  // `before(a, b)`: whether a comes before b in the list's order.
  using Before = std::function<bool(const DocumentData&, const DocumentData&)>;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = DocumentData;
    using difference_type = qsizetype;
    using pointer = const DocumentData*;
    using reference = const DocumentData&;

    const DocumentData& operator*() const { return (*m_runs)[m_run][m_at]; }
    const DocumentData* operator->() const { return &**this; }
    const_iterator& operator++();
    const_iterator operator++(int) {
      const_iterator was = *this;
      ++*this;
      return was;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.m_run == b.m_run && a.m_at == b.m_at;
    }

   private:
    friend class DocumentList;
    const_iterator(const QList<QList<DocumentData>>* runs, qsizetype run, qsizetype at)
        : m_runs(runs), m_run(run), m_at(at) {}
    const QList<QList<DocumentData>>* m_runs = nullptr;
    qsizetype m_run = 0;
    qsizetype m_at = 0;
  };

  DocumentList() = default;
  DocumentList(QList<DocumentData> documents);  // NOLINT: a list is a list of documents

  qsizetype size() const { return m_size; }
  bool isEmpty() const { return m_size == 0; }
  // These walk the runs, not the documents: a few hundred steps for a hundred thousand.
  const DocumentData& at(qsizetype i) const;
  const DocumentData& front() const { return m_runs.front().front(); }
  const DocumentData& back() const { return m_runs.back().back(); }
  void insert(qsizetype i, const DocumentData& document);
  void remove(qsizetype i);

  // In a list ordered by `before`: where `document` belongs (before the first one it does not
  // come after), and where the document of its path is when it has the order-relevant data it
  // has in `document` (-1 when it is not there).
  qsizetype lowerBound(const DocumentData& document, const Before& before) const;
  qsizetype indexOf(const DocumentData& document, const Before& before) const;

  QList<DocumentData> toList() const;
  const_iterator begin() const { return {&m_runs, 0, 0}; }
  const_iterator end() const { return {&m_runs, m_runs.size(), 0}; }

 private:
  // The run that holds index i, and i within it.
  std::pair<qsizetype, qsizetype> locate(qsizetype i) const;

  QList<QList<DocumentData>> m_runs;  // none empty
  qsizetype m_size = 0;
};

}  // namespace mrv::platform::store
