#include "backend/database.h"

#include <sqlite3.h>

#include <QSet>
#include <algorithm>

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
};

namespace {
QString specOf(const QList<Database::IndexComponent>& components);
}

// A cached statement in use: reset and unbound when it goes out of scope.
class Database::Statement {
 public:
  Statement(Database& db, const char* sql) : m_db(db), m_stmt(db.prepare(sql)) {}
  ~Statement() {
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    check(sqlite3_bind_text(m_stmt, index, utf8.constData(), static_cast<int>(utf8.size()),
                            SQLITE_TRANSIENT));
    return *this;
  }
  Statement& bindBlob(int index, const QByteArray& blob) {
    check(sqlite3_bind_blob(m_stmt, index, blob.constData(), static_cast<int>(blob.size()),
                            SQLITE_TRANSIENT));
    return *this;
  }
  Statement& bind(int index, qint64 value) {
    check(sqlite3_bind_int64(m_stmt, index, value));
    return *this;
  }
  bool step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    m_db.fail(QStringLiteral("step"), rc);
  }
  // Runs a statement that returns no rows, ready to be bound again after.
  void run() {
    while (step()) {
    }
    sqlite3_reset(m_stmt);
  }
  qint64 integer(int column) const { return sqlite3_column_int64(m_stmt, column); }
  QString text(int column) const {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column)),
                             sqlite3_column_bytes(m_stmt, column));
  }
  QByteArray blob(int column) const {
    return QByteArray(static_cast<const char*>(sqlite3_column_blob(m_stmt, column)),
                      sqlite3_column_bytes(m_stmt, column));
  }
  MapValue document(int column) const {
    return decodeDocument(static_cast<const char*>(sqlite3_column_blob(m_stmt, column)),
                          sqlite3_column_bytes(m_stmt, column));
  }
  bool isNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) m_db.fail(QStringLiteral("bind"), rc);
  }
  Database& m_db;
  sqlite3_stmt* m_stmt;
};

namespace {

QString specOf(const QList<Database::IndexComponent>& components) {
  QStringList parts;
  for (const auto& c : components) {
    const char mode = c.mode == Database::IndexComponent::Mode::Ascending    ? '+'
                      : c.mode == Database::IndexComponent::Mode::Descending ? '-'
                                                                             : '*';
    parts.append(QLatin1Char(mode) + c.field.toString());
  }
  return parts.join(QChar(0x1F));
}

QList<Database::IndexComponent> componentsOf(const QString& shape) {
  QList<Database::IndexComponent> components;
  for (const QString& part : shape.split(QChar(0x1F), Qt::SkipEmptyParts)) {
    Database::IndexComponent c;
    c.mode = part.front() == QLatin1Char('+')   ? Database::IndexComponent::Mode::Ascending
             : part.front() == QLatin1Char('-') ? Database::IndexComponent::Mode::Descending
                                                : Database::IndexComponent::Mode::Contains;
    c.field = FieldPath::fromDotted(part.mid(1));
    components.append(c);
  }
  return components;
}

}  // namespace

// A transaction of the file that rolls back unless committed. Its statements are prepared once:
// they run around every read and write.
class Database::TransactionScope {
 public:
  enum Kind { kRead, kWrite };
  TransactionScope(Database& db, Kind kind) : m_db(db) {
    Statement(db, kind == kWrite ? "BEGIN IMMEDIATE" : "BEGIN").run();
  }
  ~TransactionScope() {
    if (m_done) return;
    try {
      Statement(m_db, "ROLLBACK").run();
    } catch (...) {
    }
  }
  TransactionScope(const TransactionScope&) = delete;
  TransactionScope& operator=(const TransactionScope&) = delete;

  void commit() {
    m_done = true;
    Statement(m_db, "COMMIT").run();
  }

 private:
  Database& m_db;
  bool m_done = false;
};

Database::Database(const QString& file, SqliteFile::Access access) : m_connection(file, access) {
  m_connection.transaction([this] {
    for (const char* sql : kSchema) m_connection.exec(sql);
  });
  try {
    loadIndexes();
  } catch (...) {
    for (sqlite3_stmt* s : std::as_const(m_statements)) sqlite3_finalize(s);
    throw;
  }
}

Database::~Database() {
  for (sqlite3_stmt* s : std::as_const(m_statements)) sqlite3_finalize(s);
}

sqlite3_stmt* Database::prepare(const char* sql) {
  const QByteArray key = QByteArray::fromRawData(sql, static_cast<qsizetype>(qstrlen(sql)));
  if (sqlite3_stmt* cached = m_statements.value(key)) return cached;
  sqlite3_stmt* stmt = nullptr;
  const int rc =
      sqlite3_prepare_v3(m_connection.handle(), sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) fail(QStringLiteral("prepare"), rc);
  m_statements.insert(QByteArray(sql), stmt);
  return stmt;
}

void Database::fail(const QString& what, int rc) const {
  const int primary = rc & 0xFF;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
    throw Error(errc::kUnavailable,
                QStringLiteral("the backend file %1 stayed busy (%2)").arg(file(), what));
  }
  throw Error(errc::kUnavailable,
              QStringLiteral("backend file %1: %2 failed: %3")
                  .arg(file(), what, QString::fromUtf8(sqlite3_errmsg(m_connection.handle()))));
}

// ---- indexes ----

qint64 Database::indexGeneration() {
  Statement generation(*this, "SELECT value FROM meta WHERE key = 'index_generation'");
  return generation.step() ? generation.integer(0) : 0;
}

void Database::loadIndexes() {
  m_indexesByGroup.clear();
  m_indexGeneration = indexGeneration();
  Statement defs(*this, "SELECT iid, grp, shape FROM index_defs ORDER BY iid");
  while (defs.step()) {
    auto def = std::make_shared<IndexDef>();
    def->id = defs.integer(0);
    def->group = defs.text(1);
    def->shape = defs.text(2);
    def->components = componentsOf(def->shape);
    m_indexesByGroup[def->group].append(def);
  }
}

const Database::IndexDef& Database::indexFor(const QString& group,
                                             const QList<IndexComponent>& components) {
  const QString shape = specOf(components);
  auto findCached = [&]() -> const IndexDef* {
    for (const auto& def : m_indexesByGroup.value(group)) {
      if (def->shape == shape) return def.get();
    }
    return nullptr;
  };
  if (const IndexDef* def = findCached()) return *def;

  // Another process may have made it; if not, make it and fill it from the documents there are.
  TransactionScope scope(*this, TransactionScope::kWrite);
  loadIndexes();
  if (const IndexDef* def = findCached()) {
    scope.commit();
    return *def;
  }
  Statement insert(*this, "INSERT INTO index_defs(grp, shape) VALUES(?1, ?2)");
  insert.bind(1, group).bind(2, shape).run();
  auto def = std::make_shared<IndexDef>();
  def->id = m_connection.lastInsertId();
  def->group = group;
  def->shape = shape;
  def->components = components;
  {
    Statement docs(*this, "SELECT rid, parent, id, data FROM documents WHERE grp = ?1");
    docs.bind(1, group);
    Statement add(*this, "INSERT OR IGNORE INTO index_entries(iid, key, rid) VALUES(?1, ?2, ?3)");
    while (docs.step()) {
      for (const QByteArray& key : indexKeys(*def, docs.text(1), docs.text(2), docs.document(3))) {
        add.bind(1, def->id).bindBlob(2, key).bind(3, docs.integer(0)).run();
      }
    }
  }
  Statement bump(*this,
                 "INSERT INTO meta(key, value) VALUES('index_generation', 1) "
                 "ON CONFLICT(key) DO UPDATE SET value = value + 1");
  bump.run();
  scope.commit();
  loadIndexes();
  const IndexDef* made = findCached();
  Q_ASSERT(made);
  return *made;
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
  const auto [parent, id] = splitPath(documentPath);
  DocumentData document;
  document.path = documentPath;
  Statement read(*this, "SELECT data, version FROM documents WHERE parent = ?1 AND id = ?2");
  read.bind(1, parent).bind(2, id);
  if (read.step()) {
    document.exists = true;
    document.data = read.document(0);
    document.version = read.integer(1);
  }
  return document;
}

QList<DocumentData> Database::getAll(const QStringList& documentPaths) {
  QList<DocumentData> documents;
  documents.reserve(documentPaths.size());
  TransactionScope scope(*this, TransactionScope::kRead);
  for (const QString& path : documentPaths) documents.append(get(path));
  scope.commit();
  return documents;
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

qint64 Database::count(const QueryShape& shape) {
  return query(shape).size();
}

QList<DocumentData> Database::scanCollection(const QueryShape& query, bool descending) {
  QList<DocumentData> result;
  TransactionScope scope(*this, TransactionScope::kRead);
  Statement scan(*this,
                 descending
                     ? "SELECT id, data, version FROM documents WHERE parent = ?1 ORDER BY id DESC"
                     : "SELECT id, data, version FROM documents WHERE parent = ?1 ORDER BY id");
  scan.bind(1, query.collectionPath);
  const QString prefix = query.collectionPath + QLatin1Char('/');
  while (scan.step()) {
    DocumentData d{prefix + scan.text(0), true, scan.document(1), scan.integer(2)};
    if (!query.matches(d)) continue;
    result.append(std::move(d));
    if (query.limit >= 0 && result.size() >= query.limit) break;
  }
  scope.commit();
  return result;
}

QList<DocumentData> Database::runQuery(const QueryShape& query) {
  const QList<OrderBy> order = query.normalizedOrder();

  // Document ids named by the query: read those documents and nothing else.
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
  if (ids) {
    QList<DocumentData> candidates;
    TransactionScope scope(*this, TransactionScope::kRead);
    QSet<QString> seen;
    for (const QString& id : std::as_const(*ids)) {
      if (seen.contains(id)) continue;
      seen.insert(id);
      DocumentData d = get(query.collectionPath + QLatin1Char('/') + id);
      if (d.exists) candidates.append(std::move(d));
    }
    scope.commit();
    return query.evaluate(std::move(candidates));
  }

  // The index this query needs: its equality fields, its array field, then its order.
  QList<FieldPath> equalityFields;
  QHash<FieldPath, QList<Value>> equalityValues;
  for (const Filter& f : query.filters) {
    if (f.field.isDocumentId() || (f.op != FilterOp::Equal && f.op != FilterOp::In)) continue;
    if (equalityFields.contains(f.field))
      continue;  // a second condition on it is checked per document
    equalityFields.append(f.field);
    equalityValues.insert(
        f.field, f.op == FilterOp::In ? QList<Value>(f.value.toArray()) : QList<Value>{f.value});
  }
  std::sort(equalityFields.begin(), equalityFields.end());
  const Filter* arrayFilter = nullptr;
  for (const Filter& f : query.filters) {
    if (f.op == FilterOp::ArrayContains || f.op == FilterOp::ArrayContainsAny) arrayFilter = &f;
  }
  if (equalityFields.isEmpty() && !arrayFilter && order.size() == 1)
    return scanCollection(query, order.front().descending);

  QList<IndexComponent> components;
  for (const FieldPath& field : equalityFields)
    components.append({field, IndexComponent::Mode::Ascending});
  if (arrayFilter) components.append({arrayFilter->field, IndexComponent::Mode::Contains});
  for (const OrderBy& o : order) {
    components.append({o.field, o.descending ? IndexComponent::Mode::Descending
                                             : IndexComponent::Mode::Ascending});
  }
  const qint64 indexId = indexFor(groupOf(query.collectionPath), components).id;

  // One key range per combination of `in` and array-contains-any values.
  QByteArray base;
  index_key::appendText(base, query.collectionPath);
  QList<QByteArray> prefixes{base};
  auto expand = [&prefixes](const QList<Value>& values) {
    QList<QByteArray> next;
    for (const QByteArray& p : prefixes) {
      for (const Value& v : values) {
        QByteArray key = p;
        index_key::appendValue(key, v);
        next.append(key);
      }
    }
    prefixes = next;
  };
  for (const FieldPath& field : equalityFields) expand(equalityValues.value(field));
  if (arrayFilter) {
    expand(arrayFilter->op == FilterOp::ArrayContains ? QList<Value>{arrayFilter->value}
                                                      : QList<Value>(arrayFilter->value.toArray()));
  }

  // Range filters on the first ordered field narrow each range.
  const OrderBy& first = order.front();
  QList<const Filter*> ranges;
  if (!first.field.isDocumentId()) {
    for (const Filter& f : query.filters) {
      if (f.field == first.field && isRange(f.op)) ranges.append(&f);
    }
  }
  auto bounds = [&](const QByteArray& prefix) {
    QByteArray lower = prefix;
    QByteArray upper = index_key::successor(prefix);
    const bool desc = first.descending;
    auto bound = [&](char kind, QByteArray x) {
      // kind: 'g' >= x, 'G' > x, 'l' <= x, 'L' < x, in ascending terms of the segment.
      if (desc) index_key::invert(x, 0);
      QByteArray lo, hi;
      switch (desc ? (kind == 'g' ? 'l' : kind == 'G' ? 'L' : kind == 'l' ? 'g' : 'G') : kind) {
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
    return std::pair{lower, upper};
  };

  struct Hit {
    QByteArray order;  // the key after the range's prefix: the document's place in the result
    DocumentData document;
  };
  QList<Hit> hits;
  const QString pathPrefix = query.collectionPath + QLatin1Char('/');
  TransactionScope scope(*this, TransactionScope::kRead);
  for (const QByteArray& prefix : std::as_const(prefixes)) {
    const auto [lower, upper] = bounds(prefix);
    if (!upper.isEmpty() && !(lower < upper)) continue;
    // With one range the index order is the result order; several ranges are merged by the
    // part of the key after their prefixes.
    const bool merge = prefixes.size() > 1;
    Statement scan(
        *this,
        upper.isEmpty()
            ? "SELECT e.key, d.id, d.data, d.version FROM index_entries e "
              "JOIN documents d ON d.rid = e.rid WHERE e.iid = ?1 AND e.key >= ?2 ORDER BY e.key"
            : "SELECT e.key, d.id, d.data, d.version FROM index_entries e "
              "JOIN documents d ON d.rid = e.rid WHERE e.iid = ?1 AND e.key >= ?2 AND e.key < ?3 "
              "ORDER BY e.key");
    scan.bind(1, indexId).bindBlob(2, lower);
    if (!upper.isEmpty()) scan.bindBlob(3, upper);
    qint64 found = 0;
    while (scan.step()) {
      DocumentData d{pathPrefix + scan.text(1), true, scan.document(2), scan.integer(3)};
      if (!query.matches(d)) continue;
      hits.append({merge ? scan.blob(0).mid(prefix.size()) : QByteArray(), std::move(d)});
      if (query.limit >= 0 && ++found >= query.limit) break;
    }
  }
  scope.commit();

  if (prefixes.size() > 1) {
    std::stable_sort(hits.begin(), hits.end(),
                     [](const Hit& a, const Hit& b) { return a.order < b.order; });
  }
  QList<DocumentData> result;
  result.reserve(hits.size());
  QSet<QString> seen;
  for (Hit& hit : hits) {
    if (prefixes.size() > 1) {
      if (seen.contains(hit.document.path)) continue;
      seen.insert(hit.document.path);
    }
    result.append(std::move(hit.document));
    if (query.limit >= 0 && result.size() >= query.limit) break;
  }
  return result;
}

// ---- writes ----

Database::CommitResult Database::commit(const QList<Write>& writes, const Timestamp& commitTime) {
  struct State {
    qint64 rid = 0;
    std::optional<MapValue> before;
    std::optional<MapValue> after;
    qint64 version = 0;
    bool touched = false;
  };
  CommitResult result;
  TransactionScope scope(*this, TransactionScope::kWrite);
  // A process that made an index since this one last looked: learn of it before writing.
  if (indexGeneration() != m_indexGeneration) loadIndexes();
  result.previousSequence = newestSequence();

  QHash<QString, State> states;
  QStringList order;
  for (const Write& write : writes) {
    auto found = states.find(write.path);
    if (found == states.end()) {
      const auto [parent, id] = splitPath(write.path);
      State state;
      Statement read(*this,
                     "SELECT rid, data, version FROM documents WHERE parent = ?1 AND id = ?2");
      read.bind(1, parent).bind(2, id);
      if (read.step()) {
        state.rid = read.integer(0);
        state.before = read.document(1);
        state.version = read.integer(2);
      }
      state.after = state.before;
      found = states.insert(write.path, state);
      order.append(write.path);
    }
    State& state = *found;
    const bool exists = state.after.has_value();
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
        if ((exists ? state.version : 0) != write.precondition.version) {
          throw Error(errc::kAborted,
                      QStringLiteral("%1 changed since it was read").arg(write.path));
        }
        break;
    }
    if (write.kind == Write::Kind::Verify) continue;
    state.after = platform::store::applyWrite(state.after, write, commitTime);
    state.touched = true;
  }

  const qint64 nowMicros = commitTime.toMicros();
  for (const QString& path : std::as_const(order)) {
    State& state = states[path];
    if (!state.touched || (!state.before && !state.after)) continue;
    const auto [parent, id] = splitPath(path);
    const QString group = groupOf(parent);
    Statement log(*this, "INSERT INTO changes(path) VALUES(?1)");
    log.bind(1, path).run();
    const qint64 seq = m_connection.lastInsertId();
    result.changedPaths.append(path);
    result.lastSequence = seq;

    qint64 rid = state.rid;
    if (state.after) {
      const QByteArray data = encodeDocument(*state.after);
      if (state.before) {
        Statement update(
            *this, "UPDATE documents SET data = ?1, version = ?2, update_time = ?3 WHERE rid = ?4");
        update.bindBlob(1, data).bind(2, seq).bind(3, nowMicros).bind(4, rid).run();
      } else {
        Statement insert(
            *this,
            "INSERT INTO documents(parent, grp, id, data, version, create_time, update_time) "
            "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?6)");
        insert.bind(1, parent)
            .bind(2, group)
            .bind(3, id)
            .bindBlob(4, data)
            .bind(5, seq)
            .bind(6, nowMicros)
            .run();
        rid = m_connection.lastInsertId();
      }
    } else {
      Statement remove(*this, "DELETE FROM documents WHERE rid = ?1");
      remove.bind(1, rid).run();
    }
    for (const auto& index : m_indexesByGroup.value(group)) {
      const QList<QByteArray> oldKeys =
          state.before ? indexKeys(*index, parent, id, *state.before) : QList<QByteArray>();
      const QList<QByteArray> newKeys =
          state.after ? indexKeys(*index, parent, id, *state.after) : QList<QByteArray>();
      for (const QByteArray& key : oldKeys) {
        if (newKeys.contains(key)) continue;
        Statement drop(*this, "DELETE FROM index_entries WHERE iid = ?1 AND key = ?2 AND rid = ?3");
        drop.bind(1, index->id).bindBlob(2, key).bind(3, rid).run();
      }
      for (const QByteArray& key : newKeys) {
        if (oldKeys.contains(key)) continue;
        Statement add(*this,
                      "INSERT OR IGNORE INTO index_entries(iid, key, rid) VALUES(?1, ?2, ?3)");
        add.bind(1, index->id).bindBlob(2, key).bind(3, rid).run();
      }
    }
  }
  if (++m_commitsSincePrune >= kPruneEvery) {
    m_commitsSincePrune = 0;
    Statement prune(*this, "DELETE FROM changes WHERE seq <= (SELECT max(seq) FROM changes) - ?1");
    prune.bind(1, kChangeLogLength).run();
  }
  scope.commit();
  return result;
}

// ---- change log ----

bool Database::changedElsewhere() {
  Statement version(*this, "PRAGMA data_version");
  const qint64 now = version.step() ? version.integer(0) : 0;
  const bool changed = m_dataVersion >= 0 && now != m_dataVersion;
  m_dataVersion = now;
  return changed;
}

qint64 Database::newestSequence() {
  Statement newest(*this, "SELECT max(seq) FROM changes");
  return newest.step() ? newest.integer(0) : 0;
}

QStringList Database::changesSince(qint64 sequence, qint64* newest, bool* complete) {
  QStringList paths;
  TransactionScope scope(*this, TransactionScope::kRead);
  {
    Statement range(*this, "SELECT min(seq), max(seq) FROM changes");
    *complete = true;
    *newest = sequence;
    if (range.step() && !range.isNull(0)) {
      *complete = sequence >= range.integer(0) - 1;
      *newest = std::max(sequence, range.integer(1));
    }
  }
  Statement read(*this, "SELECT path FROM changes WHERE seq > ?1 ORDER BY seq");
  read.bind(1, sequence);
  while (read.step()) paths.append(read.text(0));
  scope.commit();
  return paths;
}

// ---- tools ----

QStringList Database::collectionPaths() {
  QStringList paths;
  Statement read(*this, "SELECT DISTINCT parent FROM documents ORDER BY parent");
  while (read.step()) paths.append(read.text(0));
  return paths;
}

QList<DocumentData> Database::documentsOf(const QString& collectionPath) {
  QueryShape all;
  all.collectionPath = collectionPath;
  return scanCollection(all, false);
}

}  // namespace mrv::backend
