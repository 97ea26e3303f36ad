#pragma once

#include <QString>
#include <QStringList>

namespace mrv::platform::store {

class MapValue;
class Value;

// A path to a field inside a document: "settings.muted" is the field "muted" of the map
// "settings". A segment that itself holds a dot is written between backticks in the dotted form.
class FieldPath {
 public:
  FieldPath() = default;
  explicit FieldPath(QStringList segments) : m_segments(std::move(segments)) {}
  // "a.b.c"; segments in backticks may hold dots ("a.`b.c`"). An empty segment, or one that is
  // not well-formed UTF-16, makes the path invalid (isValid() false).
  static FieldPath fromDotted(const QString& dotted);
  // The special path of the document id, for filters and ordering by id.
  static FieldPath documentId();

  FieldPath(const char* dotted) : FieldPath(fromDotted(QString::fromUtf8(dotted))) {}
  FieldPath(const QString& dotted) : FieldPath(fromDotted(dotted)) {}

  const QStringList& segments() const { return m_segments; }
  bool isValid() const;
  bool isDocumentId() const;
  bool isEmpty() const { return m_segments.isEmpty(); }
  // True for the path itself and every path below it.
  bool isPrefixOf(const FieldPath& other) const;
  FieldPath child(const QString& segment) const;

  // The dotted form, segments quoted with backticks when needed.
  QString toString() const;

  // The value at this path, or nullptr when the document lacks it.
  const Value* lookup(const MapValue& data) const;
  // Sets the value, making (or replacing non-map values with) the maps along the way.
  void setIn(MapValue& data, const Value& value) const;
  void removeFrom(MapValue& data) const;

  friend bool operator==(const FieldPath&, const FieldPath&) = default;
  friend bool operator<(const FieldPath& a, const FieldPath& b) {
    return a.m_segments < b.m_segments;
  }

 private:
  QStringList m_segments;
  bool m_invalid = false;
};

size_t qHash(const FieldPath& path, size_t seed = 0);

}  // namespace mrv::platform::store
