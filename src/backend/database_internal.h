#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <utility>

#include "backend/database.h"

// What the parts of Database share (its files database*.cpp): the shapes of its indexes and how
// its rows are read.
namespace mrv::backend {

struct Database::IndexComponent {
  enum class Mode { Ascending, Descending, Contains };
  platform::store::FieldPath field;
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

namespace database_detail {

// The collection group of a collection: its last segment.
QString groupOf(const QString& collectionPath);
// A document's collection and id.
std::pair<QString, QString> splitPath(const QString& documentPath);
// Throws "data-loss" naming what is damaged; the file then takes no more writes.
[[noreturn]] void damaged(SqliteFile& connection, const QString& what);
// The checksum of an index entry: FNV-1a over its index, key and document row. An entry damaged in
// place no longer matches it.
qint64 entrySum(qint64 indexId, QByteArrayView key, qint64 rid);
// The data of a stored document, its checksum checked.
platform::store::MapValue storedDocument(SqliteFile& connection, const QString& path,
                                         qint64 version, QByteArrayView stored);

}  // namespace database_detail
}  // namespace mrv::backend
