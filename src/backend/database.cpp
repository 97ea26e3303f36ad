#include "backend/database.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <optional>
#include <vector>

#include "backend/index_key.h"
#include "backend/value_codec.h"
#include "engine/error.h"

namespace mrv::backend {

using platform::store::DocumentData;
using platform::store::FieldPath;
using platform::store::Filter;
using platform::store::FilterOp;
using platform::store::MapValue;
using platform::store::OrderBy;
using platform::store::Precondition;
using platform::store::QueryShape;
using platform::store::Timestamp;
using platform::store::Value;
using platform::store::Write;

namespace {

// Other processes read the change log to find what changed; it keeps this many recent entries.
constexpr qint64 kChangeLogLength = 20000;
constexpr int kPruneEvery = 256;
// Documents added to a declared index per write transaction while it is built at open.
constexpr qint64 kBuildBatch = 500;

const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS documents("
    " rid INTEGER PRIMARY KEY, parent TEXT NOT NULL, grp TEXT NOT NULL, id TEXT NOT NULL,"
    " data BLOB NOT NULL, version INTEGER NOT NULL, create_time INTEGER NOT NULL, update_time "
    "INTEGER NOT NULL)",
    "CREATE UNIQUE INDEX IF NOT EXISTS documents_by_path ON documents(parent, id)",
    "CREATE INDEX IF NOT EXISTS documents_by_group ON documents(grp)",
    "CREATE TABLE IF NOT EXISTS index_defs(iid INTEGER PRIMARY KEY, grp TEXT NOT NULL, shape TEXT "
    "NOT NULL, UNIQUE(grp, shape))",
    "CREATE TABLE IF NOT EXISTS index_entries(iid INTEGER NOT NULL, key BLOB NOT NULL, rid INTEGER "
    "NOT NULL,"
    " PRIMARY KEY(iid, key, rid)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS changes(seq INTEGER PRIMARY KEY, path TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL)",
};

QString groupOf(const QString& collectionPath) {
  return collectionPath.mid(collectionPath.lastIndexOf(QLatin1Char('/')) + 1);
}

std::pair<QString, QString> splitPath(const QString& documentPath) {
  const qsizetype slash = documentPath.lastIndexOf(QLatin1Char('/'));
  return {documentPath.left(slash), documentPath.mid(slash + 1)};
}

QByteArray maxKey(const QByteArray& a, const QByteArray& b) {
  return a < b ? b : a;
}
// Empty stands for "no upper bound".
QByteArray minUpper(const QByteArray& a, const QByteArray& b) {
  if (a.isEmpty()) return b;
  if (b.isEmpty()) return a;
  return a < b ? a : b;
}

// Throws "data-loss" naming what is damaged; the file then takes no more writes.
[[noreturn]] void damaged(SqliteFile& connection, const QString& what) {
  SqliteFile::markDamaged(connection.file());
  throw Error(errc::kDataLoss,
              QStringLiteral("the backend file %1 is damaged: %2").arg(connection.file(), what));
}

// The data of a stored document, its checksum checked.
MapValue storedDocument(SqliteFile& connection, const QString& path, qint64 version,
                        QByteArrayView stored) {
  try {
    return decodeStoredDocument(path, version, stored);
  } catch (const Error& e) {
    damaged(connection, e.message());
  }
}

bool isRange(FilterOp op) {
  return op == FilterOp::LessThan || op == FilterOp::LessThanOrEqual ||
         op == FilterOp::GreaterThan || op == FilterOp::GreaterThanOrEqual;
}

}  // namespace

struct Database::IndexComponent {
  enum class Mode { Ascending, Descending, Contains };
  FieldPath field;
  Mode mode = Mode::Ascending;
  friend bool operator==(const IndexComponent&, const IndexComponent&) = default;
};

struct Database::IndexDef {
  qint64 id = 0;
  QString group;
  QString shape;
  QList<IndexComponent> components;
  bool ready = true;  // false while it is being filled: writers keep it, queries do not use it
};

struct Database::DeclaredIndex {
  QString group;
  QList<IndexComponent> components;
};

namespace {

char modeSign(Database::IndexComponent::Mode mode) {
  switch (mode) {
    case Database::IndexComponent::Mode::Ascending:
      return '+';
    case Database::IndexComponent::Mode::Descending:
      return '-';
    case Database::IndexComponent::Mode::Contains:
      break;
  }
  return '*';
}

Database::IndexComponent::Mode modeOf(QChar sign) {
  if (sign == QLatin1Char('+')) return Database::IndexComponent::Mode::Ascending;
  if (sign == QLatin1Char('-')) return Database::IndexComponent::Mode::Descending;
  return Database::IndexComponent::Mode::Contains;
}
}  // namespace

namespace {

// An index's fields as stored in the file: a JSON list of [mode, segment, ...], which no field
// name can break. Files written before kept "+a.b" parts joined by U+001F, which a name holding
// U+001F did break; they are still read.
QString specOf(const QList<Database::IndexComponent>& components) {
  QJsonArray parts;
  for (const auto& c : components) {
    QJsonArray part{QString(QLatin1Char(modeSign(c.mode)))};
    for (const QString& segment : c.field.segments()) part.append(segment);
    parts.append(part);
  }
  return QString::fromUtf8(QJsonDocument(parts).toJson(QJsonDocument::Compact));
}

QList<Database::IndexComponent> componentsOf(const QString& shape) {
  QList<Database::IndexComponent> components;
  if (shape.startsWith(QLatin1Char('['))) {
    for (const QJsonValue& part : QJsonDocument::fromJson(shape.toUtf8()).array()) {
      QStringList segments;
      for (const QJsonValue& segment : part.toArray()) segments.append(segment.toString());
      if (segments.isEmpty()) continue;
      const QString sign = segments.takeFirst();
      components.append({FieldPath(segments), modeOf(sign.isEmpty() ? QChar() : sign.front())});
    }
    return components;
  }
  for (const QString& part : shape.split(QChar(0x1F), Qt::SkipEmptyParts))
    components.append({FieldPath::fromDotted(part.mid(1)), modeOf(part.front())});
  return components;
}

}  // namespace

Database::Database(const QString& file, SqliteFile::Access access,
                   const QByteArray& declaredIndexes)
    : m_connection(file, access) {
  const QList<DeclaredIndex> declared = parseDeclaredIndexes(declaredIndexes);
  // A file found damaged is only read (what of it is sound): it takes no writes.
  const bool writes = !m_connection.isReadOnly() && !SqliteFile::isMarkedDamaged(file);
  if (writes) {
    m_connection.transaction([this] {
      for (const char* sql : kSchema) m_connection.exec(sql);
    });
  }
  loadIndexes();
  if (writes) {
    for (const DeclaredIndex& index : declared) buildDeclaredIndex(index);
  }
}

Database::~Database() = default;

// ---- indexes ----

qint64 Database::indexGeneration() {
  auto generation = m_connection.prepare("SELECT value FROM meta WHERE key = 'index_generation'");
  return generation.step() ? generation.integer(0) : 0;
}

void Database::loadIndexes() {
  m_indexesByGroup.clear();
  m_indexGeneration = indexGeneration();
  auto defs = m_connection.prepare(
      "SELECT iid, grp, shape, EXISTS(SELECT 1 FROM meta WHERE key = "
      "'index_building_' || iid) FROM index_defs ORDER BY iid");
  while (defs.step()) {
    auto def = std::make_shared<IndexDef>();
    def->id = defs.integer(0);
    def->group = defs.text(1);
    def->shape = defs.text(2);
    def->components = componentsOf(def->shape);
    def->ready = defs.integer(3) == 0;
    m_indexesByGroup[def->group].append(def);
  }
}

const Database::IndexDef* Database::knownIndex(const QString& group,
                                               const QList<IndexComponent>& components) const {
  for (const auto& def : m_indexesByGroup.value(group)) {
    if (def->components == components) return def.get();
  }
  return nullptr;
}

const Database::IndexDef& Database::indexFor(const QString& group,
                                             const QList<IndexComponent>& components) {
  const QString shape = specOf(components);
  auto findCached = [&] { return knownIndex(group, components); };
  if (const IndexDef* def = findCached()) return *def;

  // Another process may have made it; if not, make it and fill it from the documents there are.
  SqliteFile::Transaction scope(m_connection, SqliteFile::Transaction::kWrite);
  loadIndexes();
  if (const IndexDef* def = findCached()) {
    scope.commit();
    return *def;
  }
  auto insert = m_connection.prepare("INSERT INTO index_defs(grp, shape) VALUES(?1, ?2)");
  insert.bind(1, group).bind(2, shape).run();
  auto def = std::make_shared<IndexDef>();
  def->id = m_connection.lastInsertId();
  def->group = group;
  def->shape = shape;
  def->components = components;
  {
    auto docs =
        m_connection.prepare("SELECT rid, parent, id, data, version FROM documents WHERE grp = ?1");
    docs.bind(1, group);
    auto add = m_connection.prepare(
        "INSERT OR IGNORE INTO index_entries(iid, key, rid) VALUES(?1, ?2, ?3)");
    while (docs.step()) {
      const QString parent = docs.text(1);
      const QString id = docs.text(2);
      const MapValue data = storedDocument(m_connection, parent + QLatin1Char('/') + id,
                                           docs.integer(4), docs.blobView(3));
      for (const QByteArray& key : indexKeys(*def, parent, id, data)) {
        add.bind(1, def->id).bind(2, key).bind(3, docs.integer(0)).run();
      }
    }
  }
  bumpIndexGeneration();
  scope.commit();
  loadIndexes();
  const IndexDef* made = findCached();
  Q_ASSERT(made);
  return *made;
}

QByteArray Database::builtInIndexes() {
  QFile file(QStringLiteral(":/backend/indexes.json"));
  if (!file.open(QIODevice::ReadOnly)) return QByteArrayLiteral("{}");
  return file.readAll();
}

// As the hosted service's index definitions: {"indexes": [{"collectionGroup": "rooms", "fields":
// [{"fieldPath": "intent", "order": "ASCENDING"}, {"fieldPath": "participants", "arrayConfig":
// "CONTAINS"}]}]}. The document id comes last, in the direction of the field before it, unless
// the declaration places it.
QList<Database::DeclaredIndex> Database::parseDeclaredIndexes(const QByteArray& json) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError)
    throw Error(errc::kInvalidArgument,
                QStringLiteral("unreadable index declarations: %1").arg(error.errorString()));
  QList<DeclaredIndex> declared;
  for (const QJsonValue& entry : document.object().value(QStringLiteral("indexes")).toArray()) {
    DeclaredIndex index;
    index.group = entry[QStringLiteral("collectionGroup")].toString();
    for (const QJsonValue& field : entry[QStringLiteral("fields")].toArray()) {
      const FieldPath path = FieldPath::fromDotted(field[QStringLiteral("fieldPath")].toString());
      const QString order = field[QStringLiteral("order")].toString();
      const bool contains =
          field[QStringLiteral("arrayConfig")].toString() == QLatin1String("CONTAINS");
      if (!path.isValid() || index.group.isEmpty() ||
          (!contains && order != QLatin1String("ASCENDING") &&
           order != QLatin1String("DESCENDING"))) {
        throw Error(errc::kInvalidArgument,
                    QStringLiteral("an index declaration is not understood: %1")
                        .arg(QString::fromUtf8(QJsonDocument(entry.toObject()).toJson())));
      }
      index.components.append({path, contains ? IndexComponent::Mode::Contains
                                     : order == QLatin1String("DESCENDING")
                                         ? IndexComponent::Mode::Descending
                                         : IndexComponent::Mode::Ascending});
    }
    const bool named = std::any_of(index.components.begin(), index.components.end(),
                                   [](const IndexComponent& c) { return c.field.isDocumentId(); });
    if (!named) {
      const bool descending = !index.components.isEmpty() &&
                              index.components.last().mode == IndexComponent::Mode::Descending;
      index.components.append({FieldPath::documentId(), descending
                                                            ? IndexComponent::Mode::Descending
                                                            : IndexComponent::Mode::Ascending});
    }
    declared.append(index);
  }
  return declared;
}

void Database::buildDeclaredIndex(const DeclaredIndex& declared) {
  const IndexDef* known = knownIndex(declared.group, declared.components);
  if (known && known->ready) return;
  if (!known) {
    // Published first, not ready: from then on every writer, in any process, keeps its entries,
    // while the documents there were are added below.
    SqliteFile::Transaction scope(m_connection, SqliteFile::Transaction::kWrite);
    loadIndexes();
    if (!knownIndex(declared.group, declared.components)) {
      auto insert = m_connection.prepare("INSERT INTO index_defs(grp, shape) VALUES(?1, ?2)");
      insert.bind(1, declared.group).bind(2, specOf(declared.components)).run();
      auto building =
          m_connection.prepare("INSERT INTO meta(key, value) VALUES('index_building_' || ?1, 1)");
      building.bind(1, m_connection.lastInsertId()).run();
      bumpIndexGeneration();
    }
    scope.commit();
    loadIndexes();
    known = knownIndex(declared.group, declared.components);
    if (!known || known->ready) return;
  }
  const std::shared_ptr<IndexDef> def = std::make_shared<IndexDef>(*known);
  // In short transactions, so other writers wait for one batch at most, never for the whole.
  qint64 after = 0;
  for (qint64 read = kBuildBatch; read == kBuildBatch;) {
    read = 0;
    SqliteFile::Transaction scope(m_connection, SqliteFile::Transaction::kWrite);
    auto docs = m_connection.prepare(
        "SELECT rid, parent, id, data, version FROM documents WHERE grp = ?1 AND rid > ?2 "
        "ORDER BY rid LIMIT ?3");
    docs.bind(1, declared.group).bind(2, after).bind(3, kBuildBatch);
    auto add = m_connection.prepare(
        "INSERT OR IGNORE INTO index_entries(iid, key, rid) VALUES(?1, ?2, ?3)");
    while (docs.step()) {
      after = docs.integer(0);
      ++read;
      const QString parent = docs.text(1);
      const QString id = docs.text(2);
      const MapValue data = storedDocument(m_connection, parent + QLatin1Char('/') + id,
                                           docs.integer(4), docs.blobView(3));
      for (const QByteArray& key : indexKeys(*def, parent, id, data))
        add.bind(1, def->id).bind(2, key).bind(3, after).run();
    }
    scope.commit();
  }
  SqliteFile::Transaction scope(m_connection, SqliteFile::Transaction::kWrite);
  auto ready = m_connection.prepare("DELETE FROM meta WHERE key = 'index_building_' || ?1");
  ready.bind(1, def->id).run();
  bumpIndexGeneration();
  scope.commit();
  loadIndexes();
}

void Database::bumpIndexGeneration() {
  auto bump = m_connection.prepare(
      "INSERT INTO meta(key, value) VALUES('index_generation', 1) "
      "ON CONFLICT(key) DO UPDATE SET value = value + 1");
  bump.run();
}

QList<QByteArray> Database::indexKeys(const IndexDef& index, const QString& parent,
                                      const QString& id, const MapValue& data) const {
  QByteArray first;
  index_key::appendText(first, parent);
  QList<QByteArray> keys{first};
  for (const IndexComponent& c : index.components) {
    const bool descending = c.mode == IndexComponent::Mode::Descending;
    if (c.field.isDocumentId()) {
      for (QByteArray& key : keys) index_key::appendText(key, id, descending);
      continue;
    }
    const Value* value = c.field.lookup(data);
    if (!value) return {};
    if (c.mode != IndexComponent::Mode::Contains) {
      for (QByteArray& key : keys) index_key::appendValue(key, *value, descending);
      continue;
    }
    if (!value->isArray()) return {};
    QList<QByteArray> elements;
    QSet<QByteArray> seen;
    for (const Value& element : value->toArray()) {
      QByteArray encoded;
      index_key::appendValue(encoded, element);
      if (!seen.contains(encoded)) {
        seen.insert(encoded);
        elements.append(encoded);
      }
    }
    QList<QByteArray> expanded;
    for (const QByteArray& key : keys) {
      for (const QByteArray& element : elements) expanded.append(key + element);
    }
    keys = expanded;
    if (keys.isEmpty()) return {};
  }
  return keys;
}

// ---- reads ----

DocumentData Database::get(const QString& documentPath) {
  return get(m_connection, documentPath);
}

DocumentData Database::get(SqliteFile& connection, const QString& documentPath) {
  const auto [parent, id] = splitPath(documentPath);
  DocumentData document;
  document.path = documentPath;
  auto read =
      connection.prepare("SELECT data, version FROM documents WHERE parent = ?1 AND id = ?2");
  read.bind(1, parent).bind(2, id);
  if (read.step()) {
    document.exists = true;
    document.version = read.integer(1);
    document.data = storedDocument(connection, documentPath, document.version, read.blobView(0));
  }
  return document;
}

QList<DocumentData> Database::query(const QueryShape& shape) {
  if (shape.limit == 0) return {};
  if (!shape.limitToLast) return runQuery(shape);
  // The last n in order are the first n in the opposite order.
  QueryShape flipped = shape;
  flipped.limitToLast = false;
  for (OrderBy& o : flipped.orderBy) o.descending = !o.descending;
  QList<DocumentData> result = runQuery(flipped);
  std::reverse(result.begin(), result.end());
  return result;
}

void Database::readTogether(const std::function<void()>& reads) {
  if (m_readingTogether) return reads();
  SqliteFile::Transaction scope(m_connection, SqliteFile::Transaction::kRead);
  m_readingTogether = true;
  try {
    reads();
  } catch (...) {
    m_readingTogether = false;
    throw;
  }
  m_readingTogether = false;
  scope.commit();
}

qint64 Database::count(const QueryShape& shape) {
  return query(shape).size();
}

QList<DocumentData> Database::getAll(const QStringList& documentPaths) {
  QList<DocumentData> documents;
  documents.reserve(documentPaths.size());
  SqliteFile::Transaction scope(m_connection, SqliteFile::Transaction::kRead);
  for (const QString& path : documentPaths) documents.append(get(path));
  scope.commit();
  return documents;
}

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

// A document an index range yielded, with its place in the result when ranges are merged: the
// key after the range's prefix.
struct Hit {
  QByteArray order;
  DocumentData document;
};

}  // namespace

QList<DocumentData> Database::runQuery(const QueryShape& query) {
  const QList<OrderBy> order = query.normalizedOrder();
  // Document ids named by the query: read those documents and nothing else.
  if (const std::optional<QStringList> ids = idsNamedBy(query)) return readDocuments(query, *ids);

  const IndexLookup lookup = lookupOf(query);
  if (lookup.equalityFields.isEmpty() && !lookup.arrayFilter && order.size() == 1)
    return scanCollection(query, order.front().descending);

  const QList<IndexComponent> components = lookup.components(order);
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
  return readIndex(query, index->id, lookup.prefixes(query.collectionPath), order.front());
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

const Database::IndexDef* Database::indexById(qint64 id) const {
  for (const auto& defs : m_indexesByGroup) {
    for (const auto& def : defs) {
      if (def->id == id) return def.get();
    }
  }
  return nullptr;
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
  std::vector<Range> scans;
  scans.reserve(static_cast<std::size_t>(prefixes.size()));
  SqliteFile::Transaction scope(m_connection, SqliteFile::Transaction::kRead);
  // The next document of a range that the query keeps, into its head; none at its end.
  const auto advance = [&](Range& range) {
    range.head.reset();
    while (range.scan.step()) {
      const qint64 iid = range.scan.integer(0);
      const QByteArrayView key = range.scan.blobView(1);
      const IndexDef* def = indexById(iid);
      if (!def) {
        loadIndexes();  // one that another process made since
        def = indexById(iid);
      }
      if (!def || range.scan.isNull(2)) {
        damaged(m_connection,
                QStringLiteral("an entry of index %1 names no document or no index").arg(iid));
      }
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
        damaged(m_connection, QStringLiteral("an index entry of %1 does not match it").arg(path));
      if (iid != indexId || (!range.upper.isEmpty() && !(key < range.upper))) return;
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
  for (const QByteArray& prefix : prefixes) {
    const auto [lower, upper] = keyRange(prefix, first.descending, ranges);
    if (!upper.isEmpty() && !(lower < upper)) continue;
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

// ---- writes ----

// A document through the writes of one commit: as stored before, and as the writes so far left
// it.
struct Database::PendingDocument {
  qint64 rid = 0;
  std::optional<MapValue> before;
  std::optional<MapValue> after;
  qint64 version = 0;
  bool touched = false;
};

namespace {

void checkPrecondition(const Write& write, const std::optional<MapValue>& current, qint64 version) {
  const bool exists = current.has_value();
  switch (write.precondition.kind) {
    case Precondition::Kind::None:
      break;
    case Precondition::Kind::Exists:
      if (!exists)
        throw Error(errc::kNotFound, QStringLiteral("no document to update: %1").arg(write.path));
      break;
    case Precondition::Kind::NotExists:
      if (exists)
        throw Error(errc::kAlreadyExists,
                    QStringLiteral("the document already exists: %1").arg(write.path));
      break;
    case Precondition::Kind::Version:
      if ((exists ? version : 0) != write.precondition.version)
        throw Error(errc::kAborted, QStringLiteral("%1 changed since it was read").arg(write.path));
      break;
  }
}

}  // namespace

Database::CommitResult Database::commit(const QList<Write>& writes, const Timestamp& commitTime,
                                        const CommitCheck& check) {
  CommitResult result;
  SqliteFile::Transaction scope(m_connection, SqliteFile::Transaction::kWrite);
  // A process that made an index since this one last looked: learn of it before writing.
  if (indexGeneration() != m_indexGeneration) loadIndexes();
  result.previousSequence = newestSequence();

  // Each write applies to the document as the writes before it in the commit left it.
  QHash<QString, PendingDocument> pending;
  QStringList order;
  for (const Write& write : writes) {
    auto found = pending.find(write.path);
    if (found == pending.end()) {
      found = pending.insert(write.path, readForWrite(write.path));
      order.append(write.path);
    }
    checkPrecondition(write, found->after, found->version);
    if (write.kind == Write::Kind::Verify) continue;
    found->after = platform::store::applyWrite(found->after, write, commitTime);
    found->touched = true;
  }

  if (check) {
    for (const QString& path : std::as_const(order)) {
      const PendingDocument& document = pending[path];
      if (!document.touched || (!document.before && !document.after)) continue;
      check(path, document.before ? &*document.before : nullptr,
            document.after ? &*document.after : nullptr);
    }
  }

  const qint64 nowMicros = commitTime.toMicros();
  for (const QString& path : std::as_const(order)) {
    const PendingDocument& document = pending[path];
    if (!document.touched || (!document.before && !document.after)) continue;
    result.lastSequence = store(path, document, nowMicros);
    result.changedPaths.append(path);
  }
  if (++m_commitsSincePrune >= kPruneEvery) {
    m_commitsSincePrune = 0;
    auto prune = m_connection.prepare(
        "DELETE FROM changes WHERE seq <= (SELECT max(seq) FROM changes) - ?1");
    prune.bind(1, kChangeLogLength).run();
  }
  scope.commit();
  return result;
}

Database::PendingDocument Database::readForWrite(const QString& path) {
  const auto [parent, id] = splitPath(path);
  PendingDocument document;
  auto read = m_connection.prepare(
      "SELECT rid, data, version FROM documents WHERE parent = ?1 AND id = ?2");
  read.bind(1, parent).bind(2, id);
  if (read.step()) {
    document.rid = read.integer(0);
    document.version = read.integer(2);
    document.before = storedDocument(m_connection, path, document.version, read.blobView(1));
  }
  document.after = document.before;
  return document;
}

qint64 Database::store(const QString& path, const PendingDocument& document, qint64 nowMicros) {
  const auto [parent, id] = splitPath(path);
  auto log = m_connection.prepare("INSERT INTO changes(path) VALUES(?1)");
  log.bind(1, path).run();
  const qint64 seq = m_connection.lastInsertId();

  qint64 rid = document.rid;
  if (document.after) {
    const QByteArray data = encodeStoredDocument(path, seq, *document.after);
    if (document.before) {
      auto update = m_connection.prepare(
          "UPDATE documents SET data = ?1, version = ?2, update_time = ?3 WHERE rid = ?4");
      update.bind(1, data).bind(2, seq).bind(3, nowMicros).bind(4, rid).run();
    } else {
      auto insert = m_connection.prepare(
          "INSERT INTO documents(parent, grp, id, data, version, create_time, update_time) "
          "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?6)");
      insert.bind(1, parent)
          .bind(2, groupOf(parent))
          .bind(3, id)
          .bind(4, data)
          .bind(5, seq)
          .bind(6, nowMicros)
          .run();
      rid = m_connection.lastInsertId();
    }
  } else {
    auto remove = m_connection.prepare("DELETE FROM documents WHERE rid = ?1");
    remove.bind(1, rid).run();
  }
  updateIndexEntries(parent, id, rid, document);
  return seq;
}

void Database::updateIndexEntries(const QString& parent, const QString& id, qint64 rid,
                                  const PendingDocument& document) {
  for (const auto& index : m_indexesByGroup.value(groupOf(parent))) {
    const QList<QByteArray> oldKeys =
        document.before ? indexKeys(*index, parent, id, *document.before) : QList<QByteArray>();
    const QList<QByteArray> newKeys =
        document.after ? indexKeys(*index, parent, id, *document.after) : QList<QByteArray>();
    for (const QByteArray& key : oldKeys) {
      if (newKeys.contains(key)) continue;
      auto drop = m_connection.prepare(
          "DELETE FROM index_entries WHERE iid = ?1 AND key = ?2 AND rid = ?3");
      drop.bind(1, index->id).bind(2, key).bind(3, rid).run();
    }
    for (const QByteArray& key : newKeys) {
      if (oldKeys.contains(key)) continue;
      auto add = m_connection.prepare(
          "INSERT OR IGNORE INTO index_entries(iid, key, rid) VALUES(?1, ?2, ?3)");
      add.bind(1, index->id).bind(2, key).bind(3, rid).run();
    }
  }
}

// ---- change log ----

bool Database::changedElsewhere() {
  auto version = m_connection.prepare("PRAGMA data_version");
  const qint64 now = version.step() ? version.integer(0) : 0;
  const bool changed = m_dataVersion >= 0 && now != m_dataVersion;
  m_dataVersion = now;
  return changed;
}

qint64 Database::newestSequence() {
  auto newest = m_connection.prepare("SELECT max(seq) FROM changes");
  return newest.step() ? newest.integer(0) : 0;
}

QStringList Database::changesSince(qint64 sequence, qint64* newest, bool* complete) {
  QStringList paths;
  SqliteFile::Transaction scope(m_connection, SqliteFile::Transaction::kRead);
  {
    auto range = m_connection.prepare("SELECT min(seq), max(seq) FROM changes");
    *complete = true;
    *newest = sequence;
    if (range.step() && !range.isNull(0)) {
      *complete = sequence >= range.integer(0) - 1;
      *newest = std::max(sequence, range.integer(1));
    }
  }
  auto read = m_connection.prepare("SELECT path FROM changes WHERE seq > ?1 ORDER BY seq");
  read.bind(1, sequence);
  while (read.step()) paths.append(read.text(0));
  scope.commit();
  return paths;
}

// ---- tools ----

QStringList Database::collectionPaths() {
  QStringList paths;
  auto read = m_connection.prepare("SELECT DISTINCT parent FROM documents ORDER BY parent");
  while (read.step()) paths.append(read.text(0));
  return paths;
}

QList<DocumentData> Database::documentsOf(const QString& collectionPath) {
  QueryShape all;
  all.collectionPath = collectionPath;
  return scanCollection(all, false);
}

}  // namespace mrv::backend
