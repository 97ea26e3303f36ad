#include "backend/database_internal.h"

#include <QSet>
#include <algorithm>
#include <optional>
#include <vector>

#include "backend/index_key.h"

namespace mrv::backend {
using database_detail::damaged;
using database_detail::groupOf;
using database_detail::storedDocument;
using platform::store::DocumentData;
using platform::store::FieldPath;
using platform::store::Filter;
using platform::store::FilterOp;
using platform::store::MapValue;
using platform::store::OrderBy;
using platform::store::QueryShape;
using platform::store::Value;

namespace {

QByteArray maxKey(const QByteArray& a, const QByteArray& b) {
  return a < b ? b : a;
}
// Empty stands for "no upper bound".
QByteArray minUpper(const QByteArray& a, const QByteArray& b) {
  if (a.isEmpty()) return b;
  if (b.isEmpty()) return a;
  return a < b ? a : b;
}

bool isRange(FilterOp op) {
  return op == FilterOp::LessThan || op == FilterOp::LessThanOrEqual ||
         op == FilterOp::GreaterThan || op == FilterOp::GreaterThanOrEqual;
}

}  // namespace

QList<DocumentData> Database::scanCollection(const QueryShape& query, bool descending) {
  QList<DocumentData> result;
  SqliteFile::Transaction scope(m_connection, SqliteFile::Transaction::kRead);
  // The bound of the collection is checked here, not in SQL: a damaged entry that seems to end
  // the collection is read and its checksum fails, where SQLite would stop there in silence.
  auto scan = m_connection.prepare(
      descending ? "SELECT parent, id, data, version FROM documents WHERE parent <= ?1 "
                   "ORDER BY parent DESC, id DESC"
                 : "SELECT parent, id, data, version FROM documents WHERE parent >= ?1 "
                   "ORDER BY parent, id");
  scan.bind(1, query.collectionPath);
  const QByteArray collection = query.collectionPath.toUtf8();
  const QString prefix = query.collectionPath + QLatin1Char('/');
  QByteArray previous;
  while (scan.step()) {
    const QByteArrayView parent = scan.blobView(0);
    const QByteArrayView id = scan.blobView(1);
    ++m_rowsRead;
    const QString path = QString::fromUtf8(parent) + QLatin1Char('/') + QString::fromUtf8(id);
    MapValue data = storedDocument(m_connection, path, scan.integer(3), scan.blobView(2));
    if (parent != collection) break;
    if (!previous.isEmpty() && (descending ? !(id < previous) : !(previous < id)))
      damaged(m_connection, QStringLiteral("the documents of %1 are out of order at %2")
                                .arg(query.collectionPath, path));
    previous = id.toByteArray();
    DocumentData d{prefix + QString::fromUtf8(id), true, std::move(data), scan.integer(3)};
    if (!query.matches(d)) continue;
    result.append(std::move(d));
    if (query.limit >= 0 && result.size() >= query.limit) break;
  }
  scope.commit();
  return result;
}

namespace {

// The document ids a query names (`__name__ ==` or `in`; several such filters: the ids in all of
// them), or nullopt when it names none.
std::optional<QStringList> idsNamedBy(const QueryShape& query) {
  std::optional<QStringList> ids;
  for (const Filter& f : query.filters) {
    if (!f.field.isDocumentId() || (f.op != FilterOp::Equal && f.op != FilterOp::In)) continue;
    QStringList these;
    for (const Value& v :
         f.op == FilterOp::In ? f.value.toArray() : platform::store::ArrayValue{f.value})
      these.append(v.toString());
    if (ids) {
      QStringList both;
      for (const QString& id : *ids) {
        if (these.contains(id)) both.append(id);
      }
      ids = both;
    } else {
      ids = these;
    }
  }
  return ids;
}

// What a query looks up in its index: its equality fields with the values each accepts, and its
// array filter; its order comes after them.
struct IndexLookup {
  QList<FieldPath> equalityFields;  // in name order
  QHash<FieldPath, QList<Value>> equalityValues;
  const Filter* arrayFilter = nullptr;

  QList<Database::IndexComponent> components(const QList<OrderBy>& order) const {
    using Mode = Database::IndexComponent::Mode;
    QList<Database::IndexComponent> out;
    for (const FieldPath& field : equalityFields) out.append({field, Mode::Ascending});
    if (arrayFilter) out.append({arrayFilter->field, Mode::Contains});
    for (const OrderBy& o : order)
      out.append({o.field, o.descending ? Mode::Descending : Mode::Ascending});
    return out;
  }

  // One key prefix per combination of `in` and array-contains-any values.
  QList<QByteArray> prefixes(const QString& collectionPath) const {
    QByteArray base;
    index_key::appendText(base, collectionPath);
    QList<QByteArray> out{base};
    auto expand = [&out](const QList<Value>& values) {
      QList<QByteArray> next;
      for (const QByteArray& p : std::as_const(out)) {
        for (const Value& v : values) {
          QByteArray key = p;
          index_key::appendValue(key, v);
          next.append(key);
        }
      }
      out = next;
    };
    for (const FieldPath& field : equalityFields) expand(equalityValues.value(field));
    if (arrayFilter) {
      expand(arrayFilter->op == FilterOp::ArrayContains
                 ? QList<Value>{arrayFilter->value}
                 : QList<Value>(arrayFilter->value.toArray()));
    }
    return out;
  }
};

IndexLookup lookupOf(const QueryShape& query) {
  IndexLookup lookup;
  for (const Filter& f : query.filters) {
    if (f.field.isDocumentId() || (f.op != FilterOp::Equal && f.op != FilterOp::In)) continue;
    if (lookup.equalityFields.contains(f.field))
      continue;  // a second condition on it is checked per document
    lookup.equalityFields.append(f.field);
    lookup.equalityValues.insert(
        f.field, f.op == FilterOp::In ? QList<Value>(f.value.toArray()) : QList<Value>{f.value});
  }
  std::sort(lookup.equalityFields.begin(), lookup.equalityFields.end());
  for (const Filter& f : query.filters) {
    if (f.op == FilterOp::ArrayContains || f.op == FilterOp::ArrayContainsAny)
      lookup.arrayFilter = &f;
  }
  return lookup;
}

// The keys after `prefix` that the range filters on the first ordered field allow: [lower,
// upper), an empty upper meaning no bound.
std::pair<QByteArray, QByteArray> keyRange(const QByteArray& prefix, bool descending,
                                           const QList<const Filter*>& ranges) {
  QByteArray lower = prefix;
  QByteArray upper = index_key::successor(prefix);
  auto bound = [&](char kind, QByteArray x) {
    // kind: 'g' >= x, 'G' > x, 'l' <= x, 'L' < x, in ascending terms of the segment.
    if (descending) index_key::invert(x, 0);
    QByteArray lo, hi;
    switch (descending ? (kind == 'g' ? 'l' : kind == 'G' ? 'L' : kind == 'l' ? 'g' : 'G') : kind) {
      case 'g':
        lo = prefix + x;
        break;
      case 'G':
        lo = prefix + index_key::successor(x);
        break;
      case 'L':
        hi = prefix + x;
        break;
      case 'l':
        hi = prefix + index_key::successor(x);
        break;
    }
    if (!lo.isEmpty()) lower = maxKey(lower, lo);
    if (!hi.isEmpty()) upper = minUpper(upper, hi);
  };
  for (const Filter* f : ranges) {
    QByteArray encoded;
    index_key::appendValue(encoded, f->value);
    const QByteArray tag(1, static_cast<char>(index_key::typeTag(f->value)));
    switch (f->op) {
      case FilterOp::GreaterThanOrEqual:
        bound('g', encoded);
        bound('l', tag);
        break;
      case FilterOp::GreaterThan:
        bound('G', encoded);
        bound('l', tag);
        break;
      case FilterOp::LessThanOrEqual:
        bound('g', tag);
        bound('l', encoded);
        break;
      case FilterOp::LessThan:
        bound('g', tag);
        bound('L', encoded);
        break;
      default:
        break;
    }
  }
  return {lower, upper};
}

// Whether a document under one of the query's index prefixes meets every filter without looking:
// each filter is an equality, `in` or the one array membership, on a field of its own, of values
// whose encodings are equal exactly when the values are (texts, whole numbers, flags, times,
// null).
bool prefixDecides(const QueryShape& query) {
  const auto plain = [](const Value& v) {
    return v.isNull() || v.isBool() || v.isInteger() || v.isString() || v.isTimestamp();
  };
  QSet<FieldPath> fields;
  int arrayFilters = 0;
  for (const Filter& f : query.filters) {
    if (f.field.isDocumentId() || fields.contains(f.field)) return false;
    fields.insert(f.field);
    const bool array = f.op == FilterOp::ArrayContains || f.op == FilterOp::ArrayContainsAny;
    if (array && ++arrayFilters > 1) return false;
    switch (f.op) {
      case FilterOp::Equal:
      case FilterOp::ArrayContains:
        if (!plain(f.value)) return false;
        break;
      case FilterOp::In:
      case FilterOp::ArrayContainsAny:
        if (!f.value.isArray()) return false;
        for (const Value& v : f.value.toArray()) {
          if (!plain(v)) return false;
        }
        break;
      default:
        return false;
    }
  }
  return true;
}

// An index entry found damaged while a query read it: the index is made again (or, where this
// connection may not write now, the query reads its collection instead).
struct DamagedIndexEntry {
  qint64 indexId;
};

// A document an index range yielded, with its place in the result when ranges are merged: the
// key after the range's prefix.
struct Hit {
  QByteArray order;
  DocumentData document;
};

}  // namespace

namespace {

// The index a query reads: none for one that names its documents or reads its collection in
// order of ids.
std::optional<QList<Database::IndexComponent>> indexComponentsOf(const QueryShape& query,
                                                                 const IndexLookup& lookup) {
  const QList<OrderBy> order = query.normalizedOrder();
  if (idsNamedBy(query)) return std::nullopt;
  if (lookup.equalityFields.isEmpty() && !lookup.arrayFilter && order.size() == 1)
    return std::nullopt;
  return lookup.components(order);
}

}  // namespace

void Database::makeIndexFor(const QueryShape& query) {
  if (m_readingTogether || m_connection.isReadOnly()) return;
  const std::optional<QList<IndexComponent>> components = indexComponentsOf(query, lookupOf(query));
  if (!components) return;
  indexFor(groupOf(query.collectionPath), *components);
}

QList<DocumentData> Database::runQuery(const QueryShape& query) {
  const QList<OrderBy> order = query.normalizedOrder();
  // Document ids named by the query: read those documents and nothing else.
  if (const std::optional<QStringList> ids = idsNamedBy(query)) return readDocuments(query, *ids);

  const IndexLookup lookup = lookupOf(query);
  const std::optional<QList<IndexComponent>> shape = indexComponentsOf(query, lookup);
  if (!shape) return scanCollection(query, order.front().descending);

  const QList<IndexComponent>& components = *shape;
  const QString group = groupOf(query.collectionPath);
  const IndexDef* index = knownIndex(group, components);
  if (!index && m_readingTogether && indexGeneration() != m_indexGeneration) {
    // Reads made together make no index, but use one that another connection has made.
    loadIndexes();
    index = knownIndex(group, components);
  }
  if (!index && !m_connection.isReadOnly() && !m_readingTogether) {
    index = &indexFor(group, components);
  }
  // No index to read (a file this process may only read takes no new one) or one still being
  // filled: the whole collection is read instead.
  if (!index || !index->ready) return query.evaluate(documentsOf(query.collectionPath));
  // A damaged index answers nothing: it is made again from the documents, which carry checksums
  // of their own, where this connection may write; elsewhere the collection itself is read.
  const qint64 indexId = index->id;
  const bool mayRebuild = !m_connection.isReadOnly() && !m_readingTogether &&
                          !SqliteFile::isMarkedDamaged(m_connection.file());
  qint64 damagedIndex = indexLooksSound(*index) ? 0 : indexId;
  if (damagedIndex == 0) {
    try {
      return readIndex(query, indexId, lookup.prefixes(query.collectionPath), order.front());
    } catch (const DamagedIndexEntry& e) {
      damagedIndex = e.indexId;  // this one, or the next one's first entry, read past the range
    }
  }
  if (mayRebuild) {
    qWarning("backend: index %lld of %s was damaged; it is made again", damagedIndex,
             qPrintable(m_connection.file()));
    rebuildIndex(damagedIndex);
    try {
      return readIndex(query, indexId, lookup.prefixes(query.collectionPath), order.front());
    } catch (const DamagedIndexEntry&) {
      // Damaged again at once: the collection answers.
    }
  }
  return query.evaluate(documentsOf(query.collectionPath));
}

QList<DocumentData> Database::readDocuments(const QueryShape& query, const QStringList& ids) {
  QStringList paths;
  QSet<QString> seen;
  for (const QString& id : ids) {
    if (seen.contains(id)) continue;
    seen.insert(id);
    paths.append(query.collectionPath + QLatin1Char('/') + id);
  }
  QList<DocumentData> candidates = getAll(paths);
  candidates.removeIf([](const DocumentData& d) { return !d.exists; });
  return query.evaluate(std::move(candidates));
}

QList<DocumentData> Database::readIndex(const QueryShape& query, qint64 indexId,
                                        const QList<QByteArray>& prefixes, const OrderBy& first) {
  // Range filters on the first ordered field narrow each range.
  QList<const Filter*> ranges;
  if (!first.field.isDocumentId()) {
    for (const Filter& f : query.filters) {
      if (f.field == first.field && isRange(f.op)) ranges.append(&f);
    }
  }
  const bool merged = prefixes.size() > 1;
  const bool decided = ranges.isEmpty() && prefixDecides(query);
  // One scan per prefix, read as far as the result needs: several are merged by the part of the
  // key after their prefixes, so a limited query reads about its limit, not its limit per prefix.
  struct Range {
    QByteArray prefix;
    QByteArray upper;
    SqliteFile::Statement scan;
    QByteArray previous;
    std::optional<Hit> head;
  };
  // Each range's bounds, the empty ones left out.
  std::vector<std::pair<QByteArray, std::pair<QByteArray, QByteArray>>> bounds;
  for (const QByteArray& prefix : prefixes) {
    auto range = keyRange(prefix, first.descending, ranges);
    if (!range.second.isEmpty() && !(range.first < range.second)) continue;
    bounds.emplace_back(prefix, std::move(range));
  }
  // Whether the entry at `key`, which ends a range bounded above by `upper`, begins another range
  // of this query: that range reads it first when it is set up, and checks it there.
  const auto beginsAnotherRange = [&](const QByteArray& upper, QByteArrayView key) {
    return !upper.isEmpty() && std::any_of(bounds.cbegin(), bounds.cend(), [&](const auto& b) {
      const auto& [lower, otherUpper] = b.second;
      return !(lower < upper) && !(key < lower) && (otherUpper.isEmpty() || key < otherUpper);
    });
  };
  std::vector<Range> scans;
  scans.reserve(bounds.size());
  SqliteFile::Transaction scope(m_connection, SqliteFile::Transaction::kRead);
  // The next document of a range that the query keeps, into its head; none at its end.
  const auto advance = [&](Range& range) {
    range.head.reset();
    while (range.scan.step()) {
      ++m_rowsRead;
      const qint64 iid = range.scan.integer(0);
      const QByteArrayView key = range.scan.blobView(1);
      const IndexDef* def = indexById(iid);
      if (!def) {
        loadIndexes();  // one that another process made since
        def = indexById(iid);
      }
      if (!def) {
        damaged(m_connection, QStringLiteral("an entry names no index %1").arg(iid));
      }
      if (range.scan.isNull(2)) throw DamagedIndexEntry{iid};  // it names no document
      const bool ends = iid != indexId || (!range.upper.isEmpty() && !(key < range.upper));
      if (ends && iid == indexId && beginsAnotherRange(range.upper, key)) return;
      const QString parent = range.scan.text(2);
      const QString id = range.scan.text(3);
      const QString path = parent + QLatin1Char('/') + id;
      DocumentData d{
          path, true,
          storedDocument(m_connection, path, range.scan.integer(5), range.scan.blobView(4)),
          range.scan.integer(5)};
      // Each entry read, the first one past the range too, must be one its document makes: a
      // damaged entry can neither end the range early in silence nor stand for another document.
      if (!indexKeys(*def, parent, id, d.data).contains(key.toByteArray()))
        throw DamagedIndexEntry{iid};
      if (ends) return;
      if (!range.previous.isEmpty() && !(range.previous < key))
        damaged(m_connection, QStringLiteral("index %1 is out of order at %2").arg(iid).arg(path));
      range.previous = key.toByteArray();
      if (parent != query.collectionPath) continue;
      if (!decided && !query.matches(d)) continue;
      range.head =
          Hit{merged ? key.sliced(range.prefix.size()).toByteArray() : QByteArray(), std::move(d)};
      return;
    }
  };
  for (const auto& [prefix, bound] : bounds) {
    const auto& [lower, upper] = bound;
    Range& range = scans.emplace_back(
        Range{prefix,
              upper,
              m_connection.prepare("SELECT e.iid, e.key, d.parent, d.id, d.data, d.version FROM "
                                   "index_entries e LEFT JOIN documents d ON d.rid = e.rid WHERE "
                                   "(e.iid, e.key) >= (?1, ?2) ORDER BY e.iid, e.key"),
              {},
              std::nullopt});
    range.scan.bind(1, indexId).bind(2, lower);
    advance(range);
  }
  QList<DocumentData> result;
  QByteArray last;
  while (query.limit < 0 || result.size() < query.limit) {
    Range* next = nullptr;
    for (Range& range : scans) {
      if (range.head && (!next || range.head->order < next->head->order)) next = &range;
    }
    if (!next) break;
    // A document found in two ranges sorts next to itself: the key ends with its id.
    if (!merged || result.isEmpty() || next->head->order != last) {
      last = next->head->order;
      result.append(std::move(next->head->document));
    }
    advance(*next);
  }
  scans.clear();
  scope.commit();
  return result;
}

}  // namespace mrv::backend
