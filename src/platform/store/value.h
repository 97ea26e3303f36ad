#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <compare>
#include <concepts>
#include <initializer_list>
#include <memory>
#include <utility>
#include <variant>

namespace mrv::platform::store {

// The store's time stamp: seconds since the Unix epoch and nanoseconds within the second.
struct Timestamp {
  qint64 seconds = 0;
  qint32 nanos = 0;  // 0 .. 999'999'999

  static Timestamp fromMicros(qint64 micros);
  qint64 toMicros() const { return seconds * 1'000'000 + nanos / 1000; }
  friend auto operator<=>(const Timestamp&, const Timestamp&) = default;
};

struct GeoPoint {
  double latitude = 0;
  double longitude = 0;
  friend bool operator==(const GeoPoint&, const GeoPoint&) = default;
};

// A reference to a document, held as a value (its full path, "rooms/r1/messages/m1").
struct DocumentPathValue {
  QString path;
  friend bool operator==(const DocumentPathValue&, const DocumentPathValue&) = default;
};

class Value;
class MapValue;
class FieldValue;
class DateTime;
using ArrayValue = QList<Value>;

// One value of a document: null, bool, 64-bit integer, double, text, timestamp, geo point,
// bytes, document reference, array or map. A key that is absent from a map is not a null.
// A value may also carry a server value (FieldValue) on its way into a write; documents read
// from the store never hold one.
class Value {
 public:
  // In the store's type order (null < bool < number < timestamp < text < bytes < reference <
  // geo point < array < map); Integer and Double are both numbers.
  enum class Type {
    Null,
    Boolean,
    Integer,
    Double,
    Timestamp,
    String,
    Bytes,
    Reference,
    GeoPoint,
    Array,
    Map,
    Server
  };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool v) : m_data(v) {}
  template <std::integral I>
  requires(!std::same_as<I, bool> && !std::same_as<I, char>) Value(I v)
      : m_data(static_cast<qint64>(v)) {}
  Value(double v) : m_data(v) {}
  Value(const char* text) : m_data(QString::fromUtf8(text)) {}
  Value(const QString& text) : m_data(text) {}
  Value(QString&& text) : m_data(std::move(text)) {}
  Value(const Timestamp& v) : m_data(v) {}
  // A date-time is stored as the timestamp of its instant.
  Value(const DateTime& v);
  Value(const GeoPoint& v) : m_data(v) {}
  Value(const DocumentPathValue& v) : m_data(v) {}
  Value(const QStringList& texts);
  Value(ArrayValue array);
  Value(MapValue map);
  Value(const FieldValue& serverValue);

  static Value bytes(QByteArray data);
  static Value reference(QString documentPath) {
    return Value(DocumentPathValue{std::move(documentPath)});
  }
  static Value array(std::initializer_list<Value> values);

  Type type() const { return static_cast<Type>(m_data.index()); }
  bool isNull() const { return type() == Type::Null; }
  bool isBool() const { return type() == Type::Boolean; }
  bool isInteger() const { return type() == Type::Integer; }
  bool isDouble() const { return type() == Type::Double; }
  bool isNumber() const { return isInteger() || isDouble(); }
  bool isString() const { return type() == Type::String; }
  bool isTimestamp() const { return type() == Type::Timestamp; }
  bool isGeoPoint() const { return type() == Type::GeoPoint; }
  bool isBytes() const { return type() == Type::Bytes; }
  bool isReference() const { return type() == Type::Reference; }
  bool isArray() const { return type() == Type::Array; }
  bool isMap() const { return type() == Type::Map; }
  bool isServerValue() const { return type() == Type::Server; }

  // Typed reads; a value of another type gives the fallback (a number reads as the other number
  // type, truncated toward zero for integers).
  bool toBool(bool fallback = false) const;
  qint64 toInt(qint64 fallback = 0) const;
  double toDouble(double fallback = 0) const;
  QString toString() const;  // the text of a string value, else empty
  Timestamp toTimestamp() const;
  // The instant of a timestamp as a date-time (local unless `utc`), to the microsecond.
  DateTime toDateTime(bool utc = false) const;
  GeoPoint toGeoPoint() const;
  QByteArray toBytes() const;
  QString referencePath() const;
  const ArrayValue& toArray() const&;  // empty for other types
  const MapValue& toMap() const&;      // empty for other types
  // Of a temporary value: a (shared, cheap) copy, so that `for (x : f().toArray())` and
  // `const auto& a = f().toArray()` never refer into a value that is gone. Const, so that reading
  // it (`f().toMap().find(k)`) never detaches the copy from the data it shares.
  const ArrayValue toArray() const&&;
  const MapValue toMap() const&&;
  const FieldValue* serverValue() const;

  // A debug form: JSON-like, with typed wrappers for timestamps (in UTC), geo points, bytes and
  // references.
  QString debugString() const;

  // Strict equality: same type and same content (an integer never equals a double here; maps
  // compare by their key sets, whatever the key order). compareValues() is the store's ordering.
  friend bool operator==(const Value& a, const Value& b);

 private:
  using Data = std::variant<std::monostate, bool, qint64, double, Timestamp, QString, QByteArray,
                            DocumentPathValue, GeoPoint, std::shared_ptr<const ArrayValue>,
                            std::shared_ptr<const MapValue>, std::shared_ptr<const FieldValue>>;
  Data m_data;
};

// A map whose keys keep the order they were inserted in (records write their keys in declaration
// order). Copies share their entries until one of them changes.
class MapValue {
 public:
  using Entry = std::pair<QString, Value>;
  using const_iterator = QList<Entry>::const_iterator;

  MapValue() = default;
  MapValue(std::initializer_list<Entry> entries);

  qsizetype size() const { return m_entries.size(); }
  bool isEmpty() const { return m_entries.isEmpty(); }
  bool contains(const QString& key) const { return find(key) != nullptr; }
  const Value* find(const QString& key) const;
  Value* find(const QString& key);
  // The value of a key, or null when the key is absent (use find() to tell the two apart).
  Value value(const QString& key) const;
  QStringList keys() const;
  // Replaces the value of an existing key in place, or appends a new key.
  void insert(const QString& key, Value value);
  bool remove(const QString& key);
  // Appends without looking for the key: for readers that know every key comes once.
  void appendNew(QString key, Value value) { m_entries.append({std::move(key), std::move(value)}); }
  void reserve(qsizetype n) { m_entries.reserve(n); }

  const_iterator begin() const { return m_entries.cbegin(); }
  const_iterator end() const { return m_entries.cend(); }
  const QList<Entry>& entries() const { return m_entries; }

  friend bool operator==(const MapValue& a, const MapValue& b);

 private:
  QList<Entry> m_entries;
};

// A value that the store computes when it applies a write: the commit's time, the removal of a
// field, an array union or removal, or a numeric increment. Usable in set (with merge) and update
// maps; not inside arrays.
class FieldValue {
 public:
  enum class Kind { ServerTimestamp, Delete, ArrayUnion, ArrayRemove, Increment };

  static FieldValue serverTimestamp() { return FieldValue(Kind::ServerTimestamp); }
  static FieldValue deleteField() { return FieldValue(Kind::Delete); }
  static FieldValue arrayUnion(ArrayValue elements) {
    return FieldValue(Kind::ArrayUnion, Value(std::move(elements)));
  }
  static FieldValue arrayRemove(ArrayValue elements) {
    return FieldValue(Kind::ArrayRemove, Value(std::move(elements)));
  }
  static FieldValue increment(qint64 by) { return FieldValue(Kind::Increment, Value(by)); }
  static FieldValue increment(double by) { return FieldValue(Kind::Increment, Value(by)); }

  Kind kind() const { return m_kind; }
  // The elements of an array union or removal, or the amount of an increment.
  const Value& operand() const { return m_operand; }
  const ArrayValue& elements() const { return m_operand.toArray(); }

  friend bool operator==(const FieldValue&, const FieldValue&) = default;

 private:
  explicit FieldValue(Kind kind, Value operand = {})
      : m_kind(kind), m_operand(std::move(operand)) {}
  Kind m_kind;
  Value m_operand;
};

// The store's ordering of values across types and within them (numbers compare by value whatever
// their type, texts by code point, arrays and maps element by element). Server values are not
// ordered.
std::strong_ordering compareValues(const Value& a, const Value& b);
// Equality as the store's queries use it: 1 equals 1.0, NaN equals NaN.
bool valuesEquivalent(const Value& a, const Value& b);
// The store's type order rank (numbers share one rank).
int typeOrder(const Value& value);

// Equal for values that are equivalent (valuesEquivalent), and so for equal ones.
size_t qHash(const Value& value, size_t seed = 0);

}  // namespace mrv::platform::store
