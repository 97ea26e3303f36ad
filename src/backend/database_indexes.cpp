/*
 * Keeps the index definitions and the entries made from documents. Definitions live in index_defs
 * and are cached by group in m_indexesByGroup; loadIndexes refills that cache, and a generation
 * number in the file, raised with each change to an index, shows a connection that its cache is
 * old. An index comes about in one of two ways: indexFor makes and fills it in a single
 * transaction, while buildDeclaredIndex publishes it as not ready and fills it in batches. Both
 * get their entries from indexKeys, and each entry they add carries a checksum that
 * indexLooksSound can compare later. Pointers to definitions last until the next loadIndexes.
 */
#include "backend/database_internal.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <mutex>

#include "backend/index_key.h"
#include "engine/error.h"

namespace mrv::backend {
using database_detail::storedDocument;
using platform::store::FieldPath;
using platform::store::MapValue;
using platform::store::Value;

namespace {

// Documents added to a declared index per write transaction while it is built at open.
constexpr qint64 kBuildBatch = 500;

}  // namespace

namespace {

// These signs are stored in the file as part of an index's shape, so they must stay as they are
// and agree with modeOf.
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

// Whatever is neither plus nor minus reads as Contains, the null character of an empty sign
// included.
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
  // An ascending field a.b followed by a contains field tags gives [["+","a","b"],["*","tags"]].
  // The same components must give the same text each time, because index_defs tells shapes of a
  // group apart by it.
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
  // The first character tells the two forms apart: the JSON list opens with a bracket, the older
  // form with a mode sign.
  if (shape.startsWith(QLatin1Char('['))) {
    for (const QJsonValue& part : QJsonDocument::fromJson(shape.toUtf8()).array()) {
      QStringList segments;
      for (const QJsonValue& segment : part.toArray()) segments.append(segment.toString());
      if (segments.isEmpty()) continue;
      // Taking the sign off the front leaves exactly the segments of the field's path.
      const QString sign = segments.takeFirst();
      components.append({FieldPath(segments), modeOf(sign.isEmpty() ? QChar() : sign.front())});
    }
    return components;
  }
  // Here "+a.b" is the sign followed by the dotted path, and empty parts are skipped, so front()
  // has a character to read.
  for (const QString& part : shape.split(QChar(0x1F), Qt::SkipEmptyParts))
    components.append({FieldPath::fromDotted(part.mid(1)), modeOf(part.front())});
  return components;
}

}  // namespace

// ---- indexes ----

// The generation is kept in the file's header, which every transaction reads anyway: a commit
// asks for it at no cost, where a row of its own cost every commit of a busy file a page read.
qint64 Database::indexGeneration() {
  auto generation = m_connection.prepare("PRAGMA user_version");
  return generation.step() ? generation.integer(0) : 0;
}

void Database::loadIndexes() {
  // Frees the definitions held so far: a pointer or reference from knownIndex, indexFor or
  // indexById must not be used after this.
  m_indexesByGroup.clear();
  // Read before the definitions. Should another process add an index between the two reads, the
  // number remembered is the older one, and a later comparison shows a difference instead of
  // hiding it.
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
    // An index is ready when no building row names it: index 7 is unfinished while meta holds
    // 'index_building_7'.
    def->ready = defs.integer(3) == 0;
    m_indexesByGroup[def->group].append(def);
  }
}

// The components must match in order and mode as well as in field. An index still being built is
// returned too, so a caller that needs its entries complete has to look at `ready`.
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
  // Looked up again inside the write transaction: SQLite lets one writer in at a time, so nobody
  // can add the same shape between this look and the insert, which the UNIQUE constraint would
  // refuse.
  loadIndexes();
  if (const IndexDef* def = findCached()) {
    scope.commit();
    return *def;
  }
  auto insert = m_connection.prepare("INSERT INTO index_defs(grp, shape) VALUES(?1, ?2)");
  insert.bind(1, group).bind(2, shape).run();
  auto def = std::make_shared<IndexDef>();
  // The row has to be inserted before the entries are made, as each entry is stored under the id
  // SQLite gives it.
  def->id = m_connection.lastInsertId();
  def->group = group;
  def->shape = shape;
  def->components = components;
  // No building row is needed here: definition and entries are committed together, so other
  // connections see the index complete or not at all.
  fillIndex(*def);
  bumpIndexGeneration();
  scope.commit();
  // The caller gets a reference into the cache, so the new definition has to be loaded into it
  // first; `def` above ends with this function.
  loadIndexes();
  const IndexDef* made = findCached();
  Q_ASSERT(made);
  return *made;
}

QByteArray Database::builtInIndexes() {
  QFile file(QStringLiteral(":/backend/indexes.json"));
  // Without the resource there are simply no declarations, and each index is made on its first
  // use.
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
  // A document without an "indexes" list gives an empty array, and so no declarations.
  for (const QJsonValue& entry : document.object().value(QStringLiteral("indexes")).toArray()) {
    DeclaredIndex index;
    index.group = entry[QStringLiteral("collectionGroup")].toString();
    for (const QJsonValue& field : entry[QStringLiteral("fields")].toArray()) {
      const FieldPath path = FieldPath::fromDotted(field[QStringLiteral("fieldPath")].toString());
      const QString order = field[QStringLiteral("order")].toString();
      const bool contains =
          field[QStringLiteral("arrayConfig")].toString() == QLatin1String("CONTAINS");
      // Members that are missing or are not texts read as empty strings and end up here. One bad
      // field refuses the whole set, so that a misspelt declaration is noticed at open. For a
      // CONTAINS field the order is not looked at.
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
      // In the example above, participants comes last and is a contains field, so the id is added
      // ascending. Had a DESCENDING field come last, the id would be descending too.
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

// Works in three steps: publish the definition with its building row, add the entries batch by
// batch, then remove the row. A build cut short leaves the row behind, and the next open that may
// write starts again from the first document, passing over entries that are already there.
void Database::buildDeclaredIndex(const DeclaredIndex& declared) {
  const IndexDef* known = knownIndex(declared.group, declared.components);
  if (known && known->ready) return;
  if (!known) {
    // Published first, not ready: from then on every writer, in any process, keeps its entries,
    // while the documents there were are added below.
    SqliteFile::Transaction scope(m_connection, SqliteFile::Transaction::kWrite);
    // Another process may have published the index since this cache was loaded, in which case
    // nothing is inserted and this process helps to fill it.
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
    // Looked up afresh because the reload dropped the old definitions. It may be ready by now, if
    // another process has finished it.
    known = knownIndex(declared.group, declared.components);
    if (!known || known->ready) return;
  }
  // A copy of its own, so that the build does not hang on the cache while it runs through its
  // transactions.
  const std::shared_ptr<IndexDef> def = std::make_shared<IndexDef>(*known);
  // In short transactions, so other writers wait for one batch at most, never for the whole.
  qint64 after = 0;
  // Starts as if a full batch had been read, and ends with the first batch that is not full. 1200
  // documents are read as 500, 500 and 200; exactly 1000 take a third round that reads none.
  for (qint64 read = kBuildBatch; read == kBuildBatch;) {
    read = 0;
    SqliteFile::Transaction scope(m_connection, SqliteFile::Transaction::kWrite);
    // Row ids are the bookmark between transactions: each batch goes on after the last row seen,
    // so documents written or deleted meanwhile do not shift it as an offset would.
    auto docs = m_connection.prepare(
        "SELECT rid, parent, id, data, version FROM documents WHERE grp = ?1 AND rid > ?2 "
        "ORDER BY rid LIMIT ?3");
    docs.bind(1, declared.group).bind(2, after).bind(3, kBuildBatch);
    // Another writer, or an earlier build that was cut short, may have added the same entry
    // already; the primary key (iid, key, rid) then makes this insert do nothing.
    auto add = m_connection.prepare(
        "INSERT OR IGNORE INTO index_entries(iid, key, rid, sum) VALUES(?1, ?2, ?3, ?4)");
    while (docs.step()) {
      after = docs.integer(0);
      ++read;
      const QString parent = docs.text(1);
      const QString id = docs.text(2);
      // A document that fails its check throws out of the build, so the building row stays and the
      // index is not taken for complete.
      const MapValue data = storedDocument(m_connection, parent + QLatin1Char('/') + id,
                                           docs.integer(4), docs.blobView(3));
      for (const QByteArray& key : indexKeys(*def, parent, id, data))
        add.bind(1, def->id)
            .bind(2, key)
            .bind(3, after)
            .bind(4, database_detail::entrySum(def->id, key, after))
            .run();
    }
    scope.commit();
  }
  // Reached when the last batch is committed. The row goes in the same transaction that raises the
  // generation, so connections that reload because of the new number find the index ready.
  SqliteFile::Transaction scope(m_connection, SqliteFile::Transaction::kWrite);
  auto ready = m_connection.prepare("DELETE FROM meta WHERE key = 'index_building_' || ?1");
  ready.bind(1, def->id).run();
  bumpIndexGeneration();
  scope.commit();
  loadIndexes();
}

// Reads the whole group in one go, so other writers wait until the caller's transaction ends. The
// index must already have its id, and rebuildIndex has to clear the old entries first, since
// existing ones are left as they are.
void Database::fillIndex(const IndexDef& index) {
  auto docs =
      m_connection.prepare("SELECT rid, parent, id, data, version FROM documents WHERE grp = ?1");
  docs.bind(1, index.group);
  auto add = m_connection.prepare(
      "INSERT OR IGNORE INTO index_entries(iid, key, rid, sum) VALUES(?1, ?2, ?3, ?4)");
  while (docs.step()) {
    const qint64 rid = docs.integer(0);
    const QString parent = docs.text(1);
    const QString id = docs.text(2);
    const MapValue data = storedDocument(m_connection, parent + QLatin1Char('/') + id,
                                         docs.integer(4), docs.blobView(3));
    for (const QByteArray& key : indexKeys(index, parent, id, data))
      add.bind(1, index.id)
          .bind(2, key)
          .bind(3, rid)
          .bind(4, database_detail::entrySum(index.id, key, rid))
          .run();
  }
}

// Reads through the entire index the first time. A good result is remembered for all Database
// objects of the process; a bad one is not, so the index is checked again after it has been
// rebuilt.
bool Database::indexLooksSound(const IndexDef& index) {
  if (!m_entrySums) return true;
  static std::mutex mutex;
  static QSet<QString> checked;  // file and index id
  const QString name = file() + QLatin1Char('#') + QString::number(index.id);
  {
    // The lock covers the set and not the scan. Two threads may therefore check the same index at
    // once, which costs time but gives the same answer.
    const std::lock_guard lock(mutex);
    if (checked.contains(name)) return true;
  }
  auto entries = m_connection.prepare("SELECT key, rid, sum FROM index_entries WHERE iid = ?1");
  entries.bind(1, index.id);
  while (entries.step()) {
    // Entries from before the sum column existed hold null there and cannot be judged.
    if (entries.isNull(2)) continue;
    if (database_detail::entrySum(index.id, entries.blobView(0), entries.integer(1)) !=
        entries.integer(2))
      return false;
  }
  const std::lock_guard lock(mutex);
  checked.insert(name);
  return true;
}

void Database::rebuildIndex(qint64 indexId) {
  SqliteFile::Transaction scope(m_connection, SqliteFile::Transaction::kWrite);
  loadIndexes();
  // An index that is gone meanwhile, or still being built, is left alone; in the second case the
  // build is still adding its entries.
  if (const IndexDef* index = indexById(indexId); index && index->ready) {
    const IndexDef rebuilt = *index;
    // Clearing and refilling share one transaction, so no other connection ever reads the index
    // empty or half filled.
    m_connection.prepare("DELETE FROM index_entries WHERE iid = ?1").bind(1, indexId).run();
    fillIndex(rebuilt);
    // Other connections keep nothing of an index but its definition; the bump has them look again.
    bumpIndexGeneration();
  }
  scope.commit();
  loadIndexes();
}

void Database::bumpIndexGeneration() {
  // Called inside a write transaction: the read and the write are one step for other writers.
  const QByteArray bump = "PRAGMA user_version = " + QByteArray::number(indexGeneration() + 1);
  m_connection.exec(bump.constData());
}

// Gives the keys under which a document is filed in the index, or none if it does not belong
// there. Each key is the parent path followed by the components in their order, so the entries of
// one collection lie together and are sorted within it by the first field, then the next.
QList<QByteArray> Database::indexKeys(const IndexDef& index, const QString& parent,
                                      const QString& id, const MapValue& data) const {
  QByteArray first;
  index_key::appendText(first, parent);
  QList<QByteArray> keys{first};
  for (const IndexComponent& c : index.components) {
    const bool descending = c.mode == IndexComponent::Mode::Descending;
    if (c.field.isDocumentId()) {
      // The id is not part of the document's data, so it is taken from the parameter and not
      // looked up.
      for (QByteArray& key : keys) index_key::appendText(key, id, descending);
      continue;
    }
    const Value* value = c.field.lookup(data);
    // A document lacking one of the fields gets no entry at all, even if it has the others, and so
    // cannot be found through this index.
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
      // Elements are compared in encoded form: an array x, y, x gives two elements, where a
      // repeated one would give the same key twice.
      if (!seen.contains(encoded)) {
        seen.insert(encoded);
        elements.append(encoded);
      }
    }
    QList<QByteArray> expanded;
    for (const QByteArray& key : keys) {
      // Each key so far is continued with each element: one key and the elements x and y make two
      // keys, and a second contains field with three elements would make six.
      for (const QByteArray& element : elements) expanded.append(key + element);
    }
    keys = expanded;
    // An empty array leaves no keys, so the document is not filed, just as if the field were
    // missing.
    if (keys.isEmpty()) return {};
  }
  return keys;
}

// Ids are unique across groups, so the first match is the one. Null means that the cache, as last
// loaded, has no such index.
const Database::IndexDef* Database::indexById(qint64 id) const {
  for (const auto& defs : m_indexesByGroup) {
    for (const auto& def : defs) {
      if (def->id == id) return def.get();
    }
  }
  return nullptr;
}

}  // namespace mrv::backend
