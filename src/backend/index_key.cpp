/*
 * Turns store values into bytes that memcmp orders as the store does. Each value starts with a
 * type tag, followed by a payload whose numbers are big-endian with adjusted signs and whose texts
 * are escaped and terminated. Containers encode their members recursively and close with a
 * terminator lower than anything that could follow. The append functions add one field to a
 * composite key and invert just that field's bytes when it is descending.
 */
#include "backend/index_key.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace mrv::backend::index_key {

using platform::store::MapValue;
using platform::store::Value;

namespace {

// The tags rise in the order the types sort, so the first byte settles a comparison between types.
// None is 0x00, which leaves that byte free to end an array.
enum : quint8 {
  kNull = 0x05,
  kBool = 0x0A,
  kNumber = 0x0F,
  kTimestamp = 0x14,
  kText = 0x19,
  kBytes = 0x1E,
  kReference = 0x23,
  kGeo = 0x28,
  kArray = 0x2D,
  kMap = 0x32,
  kServer = 0x37,
};

// Keys are built for every index entry a query reads (to check it against its document): each
// part goes in with one append, not a byte at a time.
void putU64(QByteArray& out, quint64 v) {
  char bytes[8];
  // Highest byte first, so memcmp agrees with numeric order: 258 ends in 01 02 and sorts after
  // 255, which ends in 00 FF.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((v >> (56 - 8 * i)) & 0xFF);
  out.append(bytes, sizeof bytes);
}

// Setting the sign bit lifts positives above negatives, and inverting negatives puts larger
// magnitudes lower: 1.0 starts with BF F0, -1.0 with 40 0F.
quint64 orderedDouble(double d) {
  if (d == 0) d = 0;  // -0.0 sorts as 0.0
  const auto bits = std::bit_cast<quint64>(d);
  return (bits & 0x8000000000000000ULL) ? ~bits : bits ^ 0x8000000000000000ULL;
}

// Escaped bytes: 0x00 becomes 0x00 0xFF; the end is 0x00 0x01, which sorts before any
// continuation.
void putEscaped(QByteArray& out, const char* data, qsizetype size) {
  while (size > 0) {
    const auto* zero = static_cast<const char*>(std::memchr(data, 0, static_cast<size_t>(size)));
    if (!zero) break;
    // The run includes the zero byte itself, so 61 00 62 becomes 61 00 FF 62 00 01.
    const qsizetype upTo = zero - data + 1;
    out.append(data, upTo);
    out.append(static_cast<char>(0xFF));
    data += upTo;
    size -= upTo;
  }
  out.append(data, size);
  out.append("\0\1", 2);
}

void putNumber(QByteArray& out, const Value& value) {
  out.append(static_cast<char>(kNumber));
  // NaN gets 0 where other numbers get 1, so it sorts before them all and needs no payload.
  if (value.isDouble() && std::isnan(value.toDouble())) {
    out.append('\0');
    return;
  }
  out.append('\1');
  // The double nearest to the value, then the exact remainder, so integers beyond 2^53 keep
  // their order and 1 encodes like 1.0.
  if (value.isDouble()) {
    putU64(out, orderedDouble(value.toDouble()));
    // This is a remainder of zero with its sign bit flipped, matching what an exactly converted
    // integer gets.
    putU64(out, 0x8000000000000000ULL);
    return;
  }
  const qint64 i = value.toInt();
  const double d = static_cast<double>(i);
  // 2^53 + 1 rounds to 2^53 and leaves 1, so it sorts just after 2^53. The largest qint64 rounds
  // up to 2^63, which only the 128-bit type can hold here, and leaves -1.
  const __int128 rest = static_cast<__int128>(i) - static_cast<__int128>(d);
  putU64(out, orderedDouble(d));
  putU64(out, static_cast<quint64>(static_cast<qint64>(rest)) ^ 0x8000000000000000ULL);
}

void putValue(QByteArray& out, const Value& value) {
  switch (value.type()) {
    case Value::Type::Null:
      out.append(static_cast<char>(kNull));
      break;
    case Value::Type::Boolean:
      out.append(static_cast<char>(kBool));
      out.append(value.toBool() ? '\1' : '\0');
      break;
    case Value::Type::Integer:
    case Value::Type::Double:
      putNumber(out, value);
      break;
    case Value::Type::Timestamp:
      out.append(static_cast<char>(kTimestamp));
      // Flipping the sign bit puts negative seconds before positive ones.
      putU64(out, static_cast<quint64>(value.toTimestamp().seconds) ^ 0x8000000000000000ULL);
      putU64(out, static_cast<quint64>(value.toTimestamp().nanos));
      break;
    case Value::Type::String: {
      out.append(static_cast<char>(kText));
      const QByteArray utf8 = value.toString().toUtf8();
      putEscaped(out, utf8.constData(), utf8.size());
      break;
    }
    case Value::Type::Bytes: {
      out.append(static_cast<char>(kBytes));
      const QByteArray bytes = value.toBytes();
      putEscaped(out, bytes.constData(), bytes.size());
      break;
    }
    case Value::Type::Reference: {
      out.append(static_cast<char>(kReference));
      // Segments are encoded one by one, so "a/b" sorts before "a-/b" although '-' is a lower byte
      // than '/'.
      for (const QString& segment : value.referencePath().split(QLatin1Char('/'))) {
        const QByteArray utf8 = segment.toUtf8();
        putEscaped(out, utf8.constData(), utf8.size());
      }
      // Two zeros sort below any further segment: even an empty one starts with 00 01.
      out.append('\0');
      out.append('\0');
      break;
    }
    case Value::Type::GeoPoint:
      out.append(static_cast<char>(kGeo));
      putU64(out, orderedDouble(value.toGeoPoint().latitude));
      putU64(out, orderedDouble(value.toGeoPoint().longitude));
      break;
    case Value::Type::Array:
      out.append(static_cast<char>(kArray));
      for (const Value& v : value.toArray()) putValue(out, v);
      // An element starts with a nonzero tag, so this end puts [1] before [1, 2].
      out.append('\0');
      break;
    case Value::Type::Map: {
      out.append(static_cast<char>(kMap));
      QList<const MapValue::Entry*> entries;
      for (const auto& entry : value.toMap()) entries.append(&entry);
      // Entries go in by key order, so equal maps give equal bytes however they were filled.
      std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) {
        return compareValues(Value(a->first), Value(b->first)) < 0;
      });
      for (const auto* entry : entries) {
        const QByteArray utf8 = entry->first.toUtf8();
        putEscaped(out, utf8.constData(), utf8.size());
        putValue(out, entry->second);
      }
      out.append('\0');
      out.append('\0');
      break;
    }
    case Value::Type::Server:
      out.append(static_cast<char>(kServer));
      break;
  }
}

}  // namespace

// Bytes before `from` stay untouched, which protects the earlier fields of a composite key.
void invert(QByteArray& bytes, qsizetype from) {
  char* p = bytes.data();
  for (qsizetype i = from; i < bytes.size(); ++i) p[i] = static_cast<char>(~p[i]);
}

void appendValue(QByteArray& out, const Value& value, bool descending) {
  const qsizetype start = out.size();
  putValue(out, value);
  // The tag is inverted as well, so the order of types is reversed too.
  if (descending) invert(out, start);
}

// No type tag is written, so the result compares only with other texts encoded here.
void appendText(QByteArray& out, const QString& text, bool descending) {
  const qsizetype start = out.size();
  const QByteArray utf8 = text.toUtf8();
  putEscaped(out, utf8.constData(), utf8.size());
  if (descending) invert(out, start);
}

// This is the ascending tag; a descending text starts with E6 instead of 19.
quint8 typeTag(const Value& value) {
  QByteArray out;
  putValue(out, value.isNumber() ? Value(0) : value);
  return static_cast<quint8>(out.at(0));
}

// Trailing FF bytes cannot be raised, so they are dropped and the byte before them goes up: 61 FF
// gives 62. A prefix that is empty or all FF gives an empty result, which callers must read as no
// upper bound.
QByteArray successor(const QByteArray& prefix) {
  QByteArray next = prefix;
  while (!next.isEmpty()) {
    const auto last = static_cast<quint8>(next.back());
    if (last != 0xFF) {
      next.back() = static_cast<char>(last + 1);
      return next;
    }
    next.chop(1);
  }
  return next;
}

}  // namespace mrv::backend::index_key
