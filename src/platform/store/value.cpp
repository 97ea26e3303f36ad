/*
 * Implements the store's typed values: building them, reading them back, printing, comparing and
 * hashing them, and the map that keeps entries in insertion order. A value holds one alternative
 * of a variant, with arrays, maps and server values behind shared pointers to const data. Readers
 * of the wrong type get a fallback or an empty result, not an error. Two notions of equality live
 * side by side: operator== tells integer 1 from double 1.0, while compareValues() and
 * valuesEquivalent() treat them as the same number. qHash() gives both the same hash, so a change
 * to any of these must keep the others in step.
 */
#include "platform/store/value.h"

#include <QHashFunctions>
#include <cmath>
#include <limits>

#include "platform/store/date_time.h"

namespace mrv::platform::store {
namespace {

// One shared empty array lives for the whole program, so toArray() can return a reference even
// when the value holds no array.
const ArrayValue& emptyArray() {
  static const ArrayValue empty;
  return empty;
}
const MapValue& emptyMap() {
  static const MapValue empty;
  return empty;
}

// Gives doubles a total order, which sorting needs and plain < on NaN does not provide. -0.0 and
// 0.0 come out equal.
std::strong_ordering compareDoubles(double a, double b) {
  // NaN comes before every other number and equals itself.
  const bool an = std::isnan(a), bn = std::isnan(b);
  if (an || bn)
    return an && bn ? std::strong_ordering::equal
                    : (an ? std::strong_ordering::less : std::strong_ordering::greater);
  if (a < b) return std::strong_ordering::less;
  if (a > b) return std::strong_ordering::greater;
  return std::strong_ordering::equal;
}

// Compares without turning the integer into a double, which would round above 2^53:
// 9007199254740993 would then equal 9007199254740992.0.
std::strong_ordering compareIntDouble(qint64 i, double d) {
  if (std::isnan(d)) return std::strong_ordering::greater;
  // Beyond the int64 range the double decides; inside it compare exactly.
  if (d >= 9223372036854775808.0) return std::strong_ordering::less;
  // Strictly less, because -2^63 itself fits in qint64. Together with the check above it keeps the
  // cast below defined.
  if (d < -9223372036854775808.0) return std::strong_ordering::greater;
  const double truncated = std::trunc(d);
  const auto whole = static_cast<qint64>(truncated);
  // Different whole parts settle the order; only a tie needs the fraction.
  if (i != whole) return i <=> whole;
  const double fraction = d - truncated;
  // The fraction has the sign of d: 3 against 3.5 leaves 0.5, so the integer is less; -3 against
  // -3.5 leaves -0.5, so it is greater.
  if (fraction > 0) return std::strong_ordering::less;
  if (fraction < 0) return std::strong_ordering::greater;
  return std::strong_ordering::equal;
}

std::strong_ordering compareNumbers(const Value& a, const Value& b) {
  if (a.isInteger() && b.isInteger()) return a.toInt() <=> b.toInt();
  if (a.isDouble() && b.isDouble()) return compareDoubles(a.toDouble(), b.toDouble());
  if (a.isInteger()) return compareIntDouble(a.toInt(), b.toDouble());
  // The helper takes the integer first, so the arguments are swapped here and `0 <=>` turns the
  // result round again.
  return 0 <=> compareIntDouble(b.toInt(), a.toDouble());
}

// By Unicode code point, which is the order of the texts' UTF-8 bytes.
std::strong_ordering compareTexts(const QString& a, const QString& b) {
  const qsizetype n = std::min(a.size(), b.size());
  const QChar* pa = a.constData();
  const QChar* pb = b.constData();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t ca = pa[i].unicode(), cb = pb[i].unicode();
    if (ca == cb) continue;
    // Code points above U+FFFF are stored as surrogates, whose units are smaller than those of
    // U+E000 to U+FFFF. U+1F600 starts with 0xD83D, below 0xFF61, yet must sort after U+FF61.
    const bool sa = ca >= 0xD800 && ca <= 0xDFFF, sb = cb >= 0xD800 && cb <= 0xDFFF;
    if (sa == sb) return ca <=> cb;
    return sa ? std::strong_ordering::greater
              : std::strong_ordering::less;  // surrogates encode > U+FFFF
  }
  // With one text a prefix of the other, the shorter comes first.
  return a.size() <=> b.size();
}

// memcmp compares bytes as unsigned, so 0x80 sorts after 0x7F; on a common prefix the shorter
// array comes first.
std::strong_ordering compareBytes(const QByteArray& a, const QByteArray& b) {
  const int c =
      std::memcmp(a.constData(), b.constData(), static_cast<size_t>(std::min(a.size(), b.size())));
  if (c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.size() <=> b.size();
}

// Compares segment by segment, so "/" never competes with other characters: "rooms/x" comes before
// "rooms-old/x", although "-" sorts before "/" as plain text. A path that is a prefix of the other
// comes first.
std::strong_ordering compareReferences(const QString& a, const QString& b) {
  const QStringList sa = a.split(QLatin1Char('/')), sb = b.split(QLatin1Char('/'));
  for (qsizetype i = 0; i < std::min(sa.size(), sb.size()); ++i) {
    if (auto c = compareTexts(sa[i], sb[i]); c != 0) return c;
  }
  return sa.size() <=> sb.size();
}

// Returns pointers into the map, so the map must outlive the list and stay unchanged while it is
// used.
QList<const MapValue::Entry*> sortedEntries(const MapValue& map) {
  QList<const MapValue::Entry*> sorted;
  sorted.reserve(map.size());
  for (const auto& entry : map) sorted.append(&entry);
  std::sort(sorted.begin(), sorted.end(),
            [](const auto* x, const auto* y) { return compareTexts(x->first, y->first) < 0; });
  return sorted;
}

QString quoted(const QString& text) {
  QString out = text;
  // Backslashes are doubled first; done later, this would also double the ones added for quotes
  // and newlines.
  out.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
      .replace(QLatin1Char('"'), QLatin1String("\\\""));
  out.replace(QLatin1Char('\n'), QLatin1String("\\n"));
  return QLatin1Char('"') + out + QLatin1Char('"');
}

}  // namespace

Timestamp Timestamp::fromMicros(qint64 micros) {
  qint64 seconds = micros / 1'000'000;
  qint64 rest = micros % 1'000'000;
  // Division rounds toward zero, so times before the epoch leave a negative rest. Borrowing a
  // second keeps nanos from 0 to 999,999,000: -1 micros becomes seconds -1, nanos 999,999,000.
  if (rest < 0) {
    rest += 1'000'000;
    --seconds;
  }
  return Timestamp{seconds, static_cast<qint32>(rest * 1000)};
}

// Makes an array value with one string element per text, in the same order; an empty list gives an
// empty array, not null.
Value::Value(const QStringList& texts) {
  ArrayValue values;
  values.reserve(texts.size());
  for (const QString& t : texts) values.append(Value(t));
  m_data = std::make_shared<const ArrayValue>(std::move(values));
}
Value::Value(const DateTime& v) : m_data(v.toTimestamp()) {}
Value::Value(ArrayValue array) : m_data(std::make_shared<const ArrayValue>(std::move(array))) {}
Value::Value(MapValue map) : m_data(std::make_shared<const MapValue>(std::move(map))) {}
Value::Value(const FieldValue& serverValue)
    : m_data(std::make_shared<const FieldValue>(serverValue)) {}

Value Value::bytes(QByteArray data) {
  Value v;
  v.m_data = std::move(data);
  return v;
}

Value Value::array(std::initializer_list<Value> values) {
  return Value(ArrayValue(values));
}

bool Value::toBool(bool fallback) const {
  if (const bool* b = std::get_if<bool>(&m_data)) return *b;
  return fallback;
}

// Doubles are cut toward zero (-2.9 gives -2) and clamped to the qint64 range. The fallback is
// only for values that are not numbers; NaN gives 0.
qint64 Value::toInt(qint64 fallback) const {
  if (const qint64* i = std::get_if<qint64>(&m_data)) return *i;
  if (const double* d = std::get_if<double>(&m_data)) {
    if (std::isnan(*d)) return 0;
    // This literal rounds to 2^63 as a double, so >= catches every value too large for the cast
    // below.
    if (*d >= 9223372036854775807.0) return std::numeric_limits<qint64>::max();
    if (*d <= -9223372036854775808.0) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(*d);
  }
  return fallback;
}

// Integers beyond 2^53 in size may lose their last digits here; compareNumbers() avoids this
// conversion for mixed pairs.
double Value::toDouble(double fallback) const {
  if (const double* d = std::get_if<double>(&m_data)) return *d;
  if (const qint64* i = std::get_if<qint64>(&m_data)) return static_cast<double>(*i);
  return fallback;
}

// No conversion takes place: integer 5 gives an empty string, not "5". Check the type where an
// empty text and a wrong type must differ.
QString Value::toString() const {
  if (const QString* s = std::get_if<QString>(&m_data)) return *s;
  return {};
}

Timestamp Value::toTimestamp() const {
  if (const Timestamp* t = std::get_if<Timestamp>(&m_data)) return *t;
  return {};
}

// A value that is not a timestamp gives the time of a default Timestamp, so the result alone does
// not show a type mismatch.
DateTime Value::toDateTime(bool utc) const {
  return DateTime::fromTimestamp(toTimestamp(), utc);
}

GeoPoint Value::toGeoPoint() const {
  if (const GeoPoint* g = std::get_if<GeoPoint>(&m_data)) return *g;
  return {};
}

QByteArray Value::toBytes() const {
  if (const QByteArray* b = std::get_if<QByteArray>(&m_data)) return *b;
  return {};
}

QString Value::referencePath() const {
  if (const auto* r = std::get_if<DocumentPathValue>(&m_data)) return r->path;
  return {};
}

// The reference points into the shared array and is valid only while some value still holds that
// array.
const ArrayValue& Value::toArray() const& {
  if (const auto* a = std::get_if<std::shared_ptr<const ArrayValue>>(&m_data)) return **a;
  return emptyArray();
}

const MapValue& Value::toMap() const& {
  if (const auto* m = std::get_if<std::shared_ptr<const MapValue>>(&m_data)) return **m;
  return emptyMap();
}

// Called on a temporary, this returns a copy, so looping over the array of a value returned by a
// function does not leave a dangling reference.
const ArrayValue Value::toArray() const&& {
  return static_cast<const Value&>(*this).toArray();
}

const MapValue Value::toMap() const&& {
  return static_cast<const Value&>(*this).toMap();
}

// The pointer is borrowed from this value and must not outlive it; nullptr means the value is of
// another type.
const FieldValue* Value::serverValue() const {
  if (const auto* f = std::get_if<std::shared_ptr<const FieldValue>>(&m_data)) return f->get();
  return nullptr;
}

QString Value::debugString() const {
  switch (type()) {
    case Type::Null:
      return QStringLiteral("null");
    case Type::Boolean:
      return toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Type::Integer:
      return QString::number(toInt());
    case Type::Double: {
      const double d = toDouble();
      // 17 significant digits are enough to tell any two doubles apart, at the price of texts such
      // as 0.10000000000000001 for 0.1.
      QString text = QString::number(d, 'g', 17);
      // Keeps doubles distinct from integers in the output: 3.0 prints as "3.0", not "3". Texts
      // with an exponent, infinities and NaN stay as they are.
      if (std::isfinite(d) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
      return text;
    }
    case Type::Timestamp:
      return QStringLiteral("Timestamp(%1)")
          .arg(DateTime::fromTimestamp(toTimestamp(), true).toIsoString());
    case Type::String:
      return quoted(toString());
    case Type::Bytes:
      return QStringLiteral("Bytes(%1)").arg(QString::fromLatin1(toBytes().toBase64()));
    case Type::Reference:
      return QStringLiteral("Reference(%1)").arg(referencePath());
    case Type::GeoPoint: {
      const GeoPoint g = toGeoPoint();
      return QStringLiteral("GeoPoint(%1, %2)")
          .arg(g.latitude, 0, 'g', 17)
          .arg(g.longitude, 0, 'g', 17);
    }
    case Type::Array: {
      QStringList parts;
      for (const Value& v : toArray()) parts.append(v.debugString());
      return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case Type::Map: {
      QStringList parts;
      // Entries print in insertion order, so two equal maps can give different texts.
      for (const auto& [key, v] : toMap())
        parts.append(quoted(key) + QStringLiteral(": ") + v.debugString());
      return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    case Type::Server: {
      // Indexed by the number of the kind, so the names must stay in the order of that enum.
      static const char* names[] = {"serverTimestamp", "delete", "arrayUnion", "arrayRemove",
                                    "increment"};
      const FieldValue* f = serverValue();
      QString text = QStringLiteral("FieldValue.") +
                     QLatin1String(names[static_cast<int>(f->kind())]) + QLatin1Char('(');
      // A null operand is left out, giving "FieldValue.delete()" beside "FieldValue.increment(1)".
      if (!f->operand().isNull()) text += f->operand().debugString();
      return text + QLatin1Char(')');
    }
  }
  return {};
}

bool operator==(const Value& a, const Value& b) {
  // Differing alternatives are unequal at once, which is what separates integer 1 from double 1.0.
  if (a.m_data.index() != b.m_data.index()) return false;
  switch (a.type()) {
    // Arrays, maps and server values are compared by content; the default branch would compare
    // their shared pointers, making equal copies built separately unequal.
    case Value::Type::Array:
      return a.toArray() == b.toArray();
    case Value::Type::Map:
      return a.toMap() == b.toMap();
    case Value::Type::Server:
      return *a.serverValue() == *b.serverValue();
    case Value::Type::Double: {
      const double x = a.toDouble(), y = b.toDouble();
      // NaN equals itself here, so a value holding NaN equals its own copy.
      return x == y || (std::isnan(x) && std::isnan(y));
    }
    default:
      return a.m_data == b.m_data;
  }
}

MapValue::MapValue(std::initializer_list<Entry> entries) {
  m_entries.reserve(static_cast<qsizetype>(entries.size()));
  // Going through insert() keeps keys unique: {a: 1, b: 2, a: 3} becomes {a: 3, b: 2}.
  for (const auto& entry : entries) insert(entry.first, entry.second);
}

const Value* MapValue::find(const QString& key) const {
  for (const auto& entry : m_entries) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

Value* MapValue::find(const QString& key) {
  for (qsizetype i = 0; i < m_entries.size(); ++i) {
    // The key is read through a const view so that a miss does not detach and copy a shared list.
    // Only a hit does, and the returned pointer holds until the list next changes.
    if (std::as_const(m_entries)[i].first == key) return &m_entries[i].second;
  }
  return nullptr;
}

// A missing key and a stored null both give null; find() tells them apart.
Value MapValue::value(const QString& key) const {
  const Value* v = find(key);
  return v ? *v : Value();
}

QStringList MapValue::keys() const {
  QStringList out;
  out.reserve(m_entries.size());
  for (const auto& entry : m_entries) out.append(entry.first);
  return out;
}

// Replacing a value keeps the entry's place; a new key goes to the end.
void MapValue::insert(const QString& key, Value value) {
  if (Value* existing = find(key)) {
    *existing = std::move(value);
    return;
  }
  m_entries.append({key, std::move(value)});
}

bool MapValue::remove(const QString& key) {
  for (qsizetype i = 0; i < m_entries.size(); ++i) {
    if (std::as_const(m_entries)[i].first == key) {
      // Stopping at the first match is enough because insert() keeps keys unique. The other
      // entries keep their order.
      m_entries.remove(i);
      return true;
    }
  }
  return false;
}

// Entry order does not count. Equal sizes and unique keys make the one-way lookup sufficient: if
// each key of a is in b, b has no others.
bool operator==(const MapValue& a, const MapValue& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [key, value] : a) {
    const Value* other = b.find(key);
    if (!other || !(*other == value)) return false;
  }
  return true;
}

// The rank compareValues() uses between types. Integers and doubles share rank 2, so they sort
// together by number.
int typeOrder(const Value& value) {
  switch (value.type()) {
    case Value::Type::Null:
      return 0;
    case Value::Type::Boolean:
      return 1;
    case Value::Type::Integer:
    case Value::Type::Double:
      return 2;
    case Value::Type::Timestamp:
      return 3;
    case Value::Type::String:
      return 4;
    case Value::Type::Bytes:
      return 5;
    case Value::Type::Reference:
      return 6;
    case Value::Type::GeoPoint:
      return 7;
    case Value::Type::Array:
      return 8;
    case Value::Type::Map:
      return 9;
    case Value::Type::Server:
      return 10;
  }
  return 10;
}

std::strong_ordering compareValues(const Value& a, const Value& b) {
  const int ta = typeOrder(a), tb = typeOrder(b);
  // Types of different rank never have their contents compared: any string sorts after any number.
  if (ta != tb) return ta <=> tb;
  switch (a.type()) {
    case Value::Type::Null:
    // Within these types there is nothing to order by, so two server values tie whatever their
    // kind or operand.
    case Value::Type::Server:
      return std::strong_ordering::equal;
    case Value::Type::Boolean:
      return a.toBool() <=> b.toBool();
    case Value::Type::Integer:
    case Value::Type::Double:
      return compareNumbers(a, b);
    case Value::Type::Timestamp:
      return a.toTimestamp() <=> b.toTimestamp();
    case Value::Type::String:
      return compareTexts(a.toString(), b.toString());
    case Value::Type::Bytes:
      return compareBytes(a.toBytes(), b.toBytes());
    case Value::Type::Reference:
      return compareReferences(a.referencePath(), b.referencePath());
    case Value::Type::GeoPoint: {
      const GeoPoint x = a.toGeoPoint(), y = b.toGeoPoint();
      if (auto c = compareDoubles(x.latitude, y.latitude); c != 0) return c;
      return compareDoubles(x.longitude, y.longitude);
    }
    // The first differing element decides and length only breaks ties: [1, 9] < [2], and [1] < [1,
    // 0].
    case Value::Type::Array: {
      const ArrayValue& x = a.toArray();
      const ArrayValue& y = b.toArray();
      for (qsizetype i = 0; i < std::min(x.size(), y.size()); ++i) {
        if (auto c = compareValues(x[i], y[i]); c != 0) return c;
      }
      return x.size() <=> y.size();
    }
    // Both maps are walked in key order, so insertion order has no effect. At each step the key
    // decides before the value, and size comes last: {a: 2} is greater than {a: 1, b: 0}.
    case Value::Type::Map: {
      const auto x = sortedEntries(a.toMap());
      const auto y = sortedEntries(b.toMap());
      for (qsizetype i = 0; i < std::min(x.size(), y.size()); ++i) {
        if (auto c = compareTexts(x[i]->first, y[i]->first); c != 0) return c;
        if (auto c = compareValues(x[i]->second, y[i]->second); c != 0) return c;
      }
      return x.size() <=> y.size();
    }
  }
  return std::strong_ordering::equal;
}

// Agrees with compareValues() == 0, but returns early on differing sizes and looks map keys up
// instead of sorting them. Numbers match across types at any depth, so [1] is equivalent to [1.0].
bool valuesEquivalent(const Value& a, const Value& b) {
  if (typeOrder(a) != typeOrder(b)) return false;
  if (a.isArray()) {
    const ArrayValue& x = a.toArray();
    const ArrayValue& y = b.toArray();
    if (x.size() != y.size()) return false;
    for (qsizetype i = 0; i < x.size(); ++i) {
      if (!valuesEquivalent(x[i], y[i])) return false;
    }
    return true;
  }
  if (a.isMap()) {
    const MapValue& x = a.toMap();
    const MapValue& y = b.toMap();
    if (x.size() != y.size()) return false;
    for (const auto& [key, value] : x) {
      const Value* other = y.find(key);
      if (!other || !valuesEquivalent(value, *other)) return false;
    }
    return true;
  }
  return compareValues(a, b) == 0;
}

// The small constants keep types apart, so that, for example, a text and a reference with the same
// characters normally hash differently.
size_t qHash(const Value& value, size_t seed) {
  switch (value.type()) {
    case Value::Type::Null:
      return qHash(0, seed);
    case Value::Type::Boolean:
      return qHashMulti(seed, 1, value.toBool());
    case Value::Type::Integer:
      return qHashMulti(seed, 2, value.toInt());
    case Value::Type::Double: {
      // A whole number hashes as the integer it equals; every NaN alike.
      const double d = value.toDouble();
      if (std::isnan(d)) return qHashMulti(seed, 3);
      // 2.0 takes the same tag and number as integer 2, and -0.0 becomes 0. The range test must
      // precede the cast, and it also sends infinities to the branch below.
      if (d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
        return qHashMulti(seed, 2, static_cast<qint64>(d));
      return qHashMulti(seed, 3, d);
    }
    case Value::Type::Timestamp:
      return qHashMulti(seed, 4, value.toTimestamp().seconds, value.toTimestamp().nanos);
    case Value::Type::String:
      return qHashMulti(seed, 5, value.toString());
    case Value::Type::Bytes:
      return qHashMulti(seed, 6, value.toBytes());
    case Value::Type::Reference:
      return qHashMulti(seed, 7, value.referencePath());
    case Value::Type::GeoPoint:
      return qHashMulti(seed, 8, value.toGeoPoint().latitude, value.toGeoPoint().longitude);
    case Value::Type::Array: {
      size_t h = qHash(9, seed);
      // Each element's hash seeds the next, so the order of the elements counts, as it does in
      // array equality.
      for (const Value& v : value.toArray()) h = qHash(v, h);
      return h;
    }
    case Value::Type::Map: {
      // Order-independent, as map equality is.
      size_t h = 0;
      // Each key's hash seeds its value's, tying the pair together; the sum is then the same in
      // whatever order entries come.
      for (const auto& [k, v] : value.toMap()) h += qHash(v, qHash(k, seed));
      return qHashMulti(seed, 10, h);
    }
    case Value::Type::Server:
      // The operand is not hashed, so increments by 1 and by 2 collide, which costs lookup time
      // but does not make them equal.
      return qHashMulti(seed, 11, static_cast<int>(value.serverValue()->kind()));
  }
  return seed;
}

}  // namespace mrv::platform::store
