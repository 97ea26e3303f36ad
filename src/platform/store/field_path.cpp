/*
 * Turns dotted text into a list of segments and uses it to read, set or remove a value in nested
 * maps. fromDotted does not throw on malformed text but marks the path, so isValid has to be asked
 * before the path is relied on. Setting and removing recurse one segment at a time, changing a
 * copy of each inner map and storing it back on the way out. toString quotes segments in the form
 * that fromDotted reads.
 */
#include "platform/store/field_path.h"

#include <QHashFunctions>

#include "platform/store/value.h"

namespace mrv::platform::store {
namespace {
const QString kDocumentId = QStringLiteral("__name__");

// Decides whether toString can leave a segment unquoted: "a_1" can, "1a" and "a-b" cannot. Letters
// outside ASCII count as letters.
bool isPlainSegment(const QString& segment) {
  if (segment.isEmpty()) return false;
  const QChar first = segment.front();
  if (!(first.isLetter() || first == QLatin1Char('_'))) return false;
  for (QChar c : segment) {
    if (!(c.isLetterOrNumber() || c == QLatin1Char('_'))) return false;
  }
  return true;
}

// Removes the path below `data` from `segments[index]` on, pruning nothing else.
bool removeAt(MapValue& data, const QStringList& segments, qsizetype index) {
  if (index == segments.size() - 1) return data.remove(segments[index]);
  Value* child = data.find(segments[index]);
  if (!child || !child->isMap()) return false;
  // The copy is stored back only when something was removed below, so a path that is not there
  // leaves `data` unchanged. Removing a.b from {a: {b: 1}} leaves {a: {}}.
  MapValue inner = child->toMap();
  if (!removeAt(inner, segments, index + 1)) return false;
  *child = Value(std::move(inner));
  return true;
}

void setAt(MapValue& data, const QStringList& segments, qsizetype index, const Value& value) {
  if (index == segments.size() - 1) {
    data.insert(segments[index], value);
    return;
  }
  Value* child = data.find(segments[index]);
  // A missing or non-map value on the way is replaced by a map: setting a.b to 1 in {a: 5} gives
  // {a: {b: 1}}, and the 5 is lost.
  MapValue inner = child && child->isMap() ? child->toMap() : MapValue();
  setAt(inner, segments, index + 1, value);
  data.insert(segments[index], Value(std::move(inner)));
}
}  // namespace

FieldPath FieldPath::fromDotted(const QString& dotted) {
  FieldPath path;
  QString current;
  bool quoted = false;
  // Whether the current segment has had any character or quote. In "a..b" it is still false at the
  // second dot, which marks the path invalid.
  bool sawSegment = false;
  for (qsizetype i = 0; i < dotted.size(); ++i) {
    const QChar c = dotted[i];
    if (c == QLatin1Char('`')) {
      quoted = !quoted;
      sawSegment = true;
    } else if (c == QLatin1Char('\\') && quoted && i + 1 < dotted.size()) {
      // Inside quotes a backslash takes the next character literally, even a quote; outside them
      // it is ordinary text.
      current.append(dotted[++i]);
    } else if (c == QLatin1Char('.') && !quoted) {
      if (current.isEmpty() && !sawSegment) path.m_invalid = true;
      path.m_segments.append(current);
      current.clear();
      sawSegment = false;
    } else {
      current.append(c);
      sawSegment = true;
    }
  }
  // Catches an unclosed quote, a trailing dot as in "a." and empty text. The last segment has no
  // dot after it, so it is appended here.
  if (quoted || (current.isEmpty() && !sawSegment)) path.m_invalid = true;
  path.m_segments.append(current);
  return path;
}

FieldPath FieldPath::documentId() {
  return FieldPath(QStringList{kDocumentId});
}

bool FieldPath::isValid() const {
  if (m_invalid || m_segments.isEmpty()) return false;
  // A lone surrogate would not survive the UTF-8 of an index definition or a file.
  for (const QString& s : m_segments) {
    if (s.isEmpty() || !s.isValidUtf16()) return false;
  }
  return true;
}

bool FieldPath::isDocumentId() const {
  return m_segments.size() == 1 && m_segments.front() == kDocumentId;
}

// Compares whole segments, so "a" is a prefix of "a.b" but not of "ab". A path is a prefix of
// itself.
bool FieldPath::isPrefixOf(const FieldPath& other) const {
  if (m_segments.size() > other.m_segments.size()) return false;
  for (qsizetype i = 0; i < m_segments.size(); ++i) {
    if (m_segments[i] != other.m_segments[i]) return false;
  }
  return true;
}

FieldPath FieldPath::child(const QString& segment) const {
  FieldPath path = *this;
  path.m_segments.append(segment);
  return path;
}

QString FieldPath::toString() const {
  QStringList parts;
  for (const QString& s : m_segments) {
    if (isPlainSegment(s) || (isDocumentId() && s == kDocumentId)) {
      parts.append(s);
    } else {
      // Backslashes must be doubled before backticks are escaped, or the backslashes added for the
      // backticks would be doubled too.
      QString escaped = s;
      escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
          .replace(QLatin1Char('`'), QLatin1String("\\`"));
      parts.append(QLatin1Char('`') + escaped + QLatin1Char('`'));
    }
  }
  return parts.join(QLatin1Char('.'));
}

// Returns a pointer to the value within `data`, not a copy, so it must not be used after the map
// changes or is gone. Null means an empty path, a missing segment, or a non-map value before the
// last segment.
const Value* FieldPath::lookup(const MapValue& data) const {
  const MapValue* map = &data;
  const Value* found = nullptr;
  for (qsizetype i = 0; i < m_segments.size(); ++i) {
    found = map->find(m_segments[i]);
    if (!found) return nullptr;
    if (i + 1 < m_segments.size()) {
      if (!found->isMap()) return nullptr;
      map = &found->toMap();
    }
  }
  return found;
}

void FieldPath::setIn(MapValue& data, const Value& value) const {
  if (!m_segments.isEmpty()) setAt(data, m_segments, 0, value);
}

void FieldPath::removeFrom(MapValue& data) const {
  if (!m_segments.isEmpty()) removeAt(data, m_segments, 0);
}

size_t qHash(const FieldPath& path, size_t seed) {
  return qHash(path.segments(), seed);
}

}  // namespace mrv::platform::store
