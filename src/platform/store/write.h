#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "platform/store/field_path.h"
#include "platform/store/value.h"

namespace mrv::platform::store {

// The most writes one batch or transaction may commit.
inline constexpr int kMaxWritesPerCommit = 500;

// How a set treats the fields it does not name: by default it replaces the whole document;
// `merge` keeps the other fields (maps merge deeply); `mergeFields` writes only the named paths.
struct SetOptions {
  bool merge = false;
  QList<FieldPath> mergeFields;

  static SetOptions merged() { return SetOptions{true, {}}; }
  static SetOptions mergeOnly(QList<FieldPath> fields) {
    return SetOptions{false, std::move(fields)};
  }
};

// A field update: a path and its new value (which may be a server value).
using FieldUpdate = std::pair<FieldPath, Value>;

// What must hold of a document for a write to apply.
struct Precondition {
  enum class Kind { None, Exists, NotExists, Version };
  Kind kind = Kind::None;
  qint64 version = 0;  // Version: the document's version must be this (0: it must not exist)

  static Precondition exists() { return {Kind::Exists, 0}; }
  static Precondition notExists() { return {Kind::NotExists, 0}; }
  static Precondition atVersion(qint64 version) { return {Kind::Version, version}; }
  friend bool operator==(const Precondition&, const Precondition&) = default;
};

struct FieldTransform {
  FieldPath path;
  FieldValue value;  // never Delete
};

// One write of a commit, as a backend applies it. Set replaces the document with `data`; Patch
// sets every path of `mask` that `data` holds and removes every path of `mask` it does not;
// Delete removes the document; Verify changes nothing and only checks its precondition.
// Transforms apply after, with the commit's time.
struct Write {
  enum class Kind { Set, Patch, Delete, Verify };
  Kind kind = Kind::Set;
  QString path;
  MapValue data;
  QList<FieldPath> mask;
  QList<FieldTransform> transforms;
  Precondition precondition;
};

// Turns the caller's data into writes, checking it: server values only where allowed (delete only
// in an update or a merge; none inside arrays), valid field paths, no path given twice. Throws
// Error "invalid-argument".
Write makeSetWrite(const QString& documentPath, const MapValue& data,
                   const SetOptions& options = {});
Write makeUpdateWrite(const QString& documentPath, const QList<FieldUpdate>& fields);
// An update map whose keys are dotted field paths.
Write makeUpdateWrite(const QString& documentPath, const MapValue& dottedFields);
Write makeDeleteWrite(const QString& documentPath);

// The document after a write (nullopt: it does not exist). Preconditions are the backend's to
// check before.
std::optional<MapValue> applyWrite(const std::optional<MapValue>& current, const Write& write,
                                   const Timestamp& commitTime);

}  // namespace mrv::platform::store
