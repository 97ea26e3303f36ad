/*
 * Turns a document's map of fields into a compact run of bytes and back. Writing goes down from
 * encodeDocument through putMap and putValue, which call each other for nested values. Reader
 * mirrors them step by step, so a change on one side needs the same change on the other, and
 * documents already stored keep the old form. The stored form wraps those bytes with a checksum
 * over path, version and content, which is compared before decoding. Damage that is found surfaces
 * as a kDataLoss error.
 */
#include "backend/value_codec.h"

#include <sodium.h>

#include <QStringView>
#include <array>
#include <cstring>

#include "engine/error.h"
#include "platform/store/document_limits.h"

namespace mrv::backend {

using platform::store::ArrayValue;
using platform::store::GeoPoint;
using platform::store::MapValue;
using platform::store::Timestamp;
using platform::store::Value;

namespace {

// These numbers are written into stored documents. Renumbering or reusing one would make existing
// documents read as other types; a new type needs a new number and a case in both putValue and
// Reader::value.
enum Tag : quint8 {
  kNull = 0,
  kFalse = 1,
  kTrue = 2,
  kInt = 3,
  kDouble = 4,
  kTimestamp = 5,
  kString = 6,
  kBytes = 7,
  kReference = 8,
  kGeo = 9,
  kArray = 10,
  kMap = 11,
};
// First byte of a bare document, as encodeDocument writes it and decodeDocument demands it.
constexpr quint8 kFormat = 1;
// A stored document: this byte, the checksum, then the document in kFormat.
constexpr quint8 kChecked = 2;
constexpr qsizetype kChecksumSize = 16;

// How deep the reader follows maps and arrays. Above the write limit, so that documents stored
// before that limit was kept still read; the encoder keeps to it, so nothing unreadable is stored.
constexpr int kMaxDepth = 100;
static_assert(kMaxDepth >= platform::store::kMaxNestingDepth);

// Writes seven bits per byte, lowest first, with the high bit set while more follow: 300 becomes
// AC 02. Values below 128 take one byte, the largest 64-bit ones ten.
void putVarint(QByteArray& out, quint64 v) {
  while (v >= 0x80) {
    out.append(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.append(static_cast<char>(v));
}
// Interleaves the signs so that small negative numbers stay short as varints: 0, -1, 1, -2 become
// 0, 1, 2, 3. A plain cast would make -1 take ten bytes.
quint64 zigzag(qint64 v) {
  return (static_cast<quint64>(v) << 1) ^ static_cast<quint64>(v >> 63);
}
// Undoes zigzag: the lowest bit is the sign. For 3, 1 ^ -1 gives -2.
qint64 unzigzag(quint64 v) {
  return static_cast<qint64>(v >> 1) ^ -static_cast<qint64>(v & 1);
}

void putRaw(QByteArray& out, const void* data, size_t size) {
  out.append(static_cast<const char*>(data), static_cast<qsizetype>(size));
}

// The length counts UTF-16 units, not bytes, and the units follow in the machine's own byte order,
// as doubles do.
void putText(QByteArray& out, const QString& text) {
  putVarint(out, static_cast<quint64>(text.size()));
  putRaw(out, text.constData(), static_cast<size_t>(text.size()) * sizeof(QChar));
}

void putValue(QByteArray& out, const Value& value, int depth);

void putMap(QByteArray& out, const MapValue& map, int depth) {
  putVarint(out, static_cast<quint64>(map.size()));
  for (const auto& [key, v] : map) {
    putText(out, key);
    putValue(out, v, depth + 1);
  }
}

// `depth` counts as the reader does: the document's own map is 0, its fields are 1.
void putValue(QByteArray& out, const Value& value, int depth) {
  // Holds the writer to the depth at which Reader::value gives up.
  if (depth > kMaxDepth)
    throw Error(errc::kInvalidArgument, QStringLiteral("a document nests too deep to be stored"));
  switch (value.type()) {
    case Value::Type::Null:
    case Value::Type::Server:  // never stored; a write resolves them first
      out.append(static_cast<char>(kNull));
      break;
    case Value::Type::Boolean:
      out.append(static_cast<char>(value.toBool() ? kTrue : kFalse));
      break;
    case Value::Type::Integer:
      out.append(static_cast<char>(kInt));
      putVarint(out, zigzag(value.toInt()));
      break;
    case Value::Type::Double: {
      out.append(static_cast<char>(kDouble));
      const double d = value.toDouble();
      putRaw(out, &d, sizeof d);
      break;
    }
    case Value::Type::Timestamp: {
      const Timestamp t = value.toTimestamp();
      out.append(static_cast<char>(kTimestamp));
      // Seconds are negative before 1970, hence the zigzag. Nanoseconds go in as they are.
      putVarint(out, zigzag(t.seconds));
      putVarint(out, static_cast<quint64>(t.nanos));
      break;
    }
    case Value::Type::String:
      out.append(static_cast<char>(kString));
      putText(out, value.toString());
      break;
    case Value::Type::Bytes: {
      const QByteArray bytes = value.toBytes();
      out.append(static_cast<char>(kBytes));
      putVarint(out, static_cast<quint64>(bytes.size()));
      out.append(bytes);
      break;
    }
    case Value::Type::Reference:
      out.append(static_cast<char>(kReference));
      putText(out, value.referencePath());
      break;
    case Value::Type::GeoPoint: {
      const GeoPoint g = value.toGeoPoint();
      out.append(static_cast<char>(kGeo));
      putRaw(out, &g.latitude, sizeof g.latitude);
      putRaw(out, &g.longitude, sizeof g.longitude);
      break;
    }
    case Value::Type::Array:
      out.append(static_cast<char>(kArray));
      putVarint(out, static_cast<quint64>(value.toArray().size()));
      // An array adds the level for its elements here, while the map case passes depth unchanged
      // because putMap adds it. Either way one nesting costs one level: inside a field at depth 1,
      // the contents are at 2.
      for (const Value& v : value.toArray()) putValue(out, v, depth + 1);
      break;
    case Value::Type::Map:
      out.append(static_cast<char>(kMap));
      putMap(out, value.toMap(), depth);
      break;
  }
}

// Documents of one collection repeat the same keys; sharing one QString per key saves most of
// the allocations of reading a result of thousands of documents.
class KeyCache {
 public:
  // Each key has a single slot, and a different key that lands there replaces it. Strings handed
  // out earlier are unaffected, since the result is a QString of its own sharing the characters.
  QString get(const QChar* data, qsizetype size) {
    if (size > kMaxKeyLength) return QString(data, size);
    const QStringView view(data, size);
    QString& slot = m_slots[slotOf(data, size)];
    if (slot.size() != size || QStringView(slot) != view) slot = QString(data, size);
    return slot;
  }

 private:
  // Field names are short and few: a multiplicative hash of their characters spreads them well
  // enough, at a fraction of the cost of a keyed string hash (this runs for every key read).
  // The characters sit where the encoding put them, not always on a 2-byte boundary, so each is
  // copied out rather than read in place.
  static size_t slotOf(const QChar* data, qsizetype size) {
    const auto* bytes = reinterpret_cast<const char*>(data);
    quint32 h = 2166136261U;
    for (qsizetype i = 0; i < size; ++i) {
      char16_t unit;
      std::memcpy(&unit, bytes + i * 2, sizeof unit);
      h = (h ^ unit) * 16777619U;
    }
    return h % kSlots;
  }

  // Longer keys bypass the cache, so it holds at most 512 strings of up to 40 characters.
  static constexpr qsizetype kMaxKeyLength = 40;
  static constexpr size_t kSlots = 512;
  std::array<QString, kSlots> m_slots;
};

// A cursor over bytes it does not own: the buffer must outlive the Reader. The values it returns
// are copies and do not depend on the buffer.
class Reader {
 public:
  Reader(const char* data, qsizetype size)
      : m_p(reinterpret_cast<const quint8*>(data)), m_end(m_p + size) {}

  quint8 byte() {
    need(1);
    return *m_p++;
  }
  // Takes at most ten bytes; if the tenth still announces another, the number cannot be one
  // putVarint wrote and the read fails.
  quint64 varint() {
    quint64 v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      const quint8 b = byte();
      v |= static_cast<quint64>(b & 0x7F) << shift;
      if (!(b & 0x80)) return v;
    }
    fail();
  }
  template <class T>
  T raw() {
    need(sizeof(T));
    T v;
    // Copied because a value may start at any address, not just one aligned for T.
    std::memcpy(&v, m_p, sizeof(T));
    m_p += sizeof(T);
    return v;
  }
  QString text() {
    const quint64 n = varint();
    need(n * sizeof(QChar));
    QString s(reinterpret_cast<const QChar*>(m_p), static_cast<qsizetype>(n));
    m_p += n * sizeof(QChar);
    return s;
  }
  QByteArray bytes() {
    const quint64 n = varint();
    need(n);
    QByteArray b(reinterpret_cast<const char*>(m_p), static_cast<qsizetype>(n));
    m_p += n;
    return b;
  }
  QString key() {
    // One cache per thread needs no lock, and it carries keys over from one document to the next.
    static thread_local KeyCache cache;
    const quint64 n = varint();
    need(n * sizeof(QChar));
    const auto* data = reinterpret_cast<const QChar*>(m_p);
    m_p += n * sizeof(QChar);
    return cache.get(data, static_cast<qsizetype>(n));
  }
  MapValue map(int depth) {
    const quint64 n = varint();
    need(n);  // every entry takes at least one byte
    MapValue m;
    m.reserve(static_cast<qsizetype>(n));
    for (quint64 i = 0; i < n; ++i) {
      // Read in a statement of its own: C++ does not fix the order in which function arguments are
      // evaluated, and the key must leave the bytes before its value.
      QString key = this->key();
      m.appendNew(std::move(key), value(depth + 1));
    }
    return m;
  }
  Value value(int depth) {
    // Bounds the recursion between value and map, so damaged bytes cannot nest until the stack
    // runs out.
    if (depth > kMaxDepth) fail();
    switch (byte()) {
      case kNull:
        return Value();
      case kFalse:
        return Value(false);
      case kTrue:
        return Value(true);
      case kInt:
        return Value(unzigzag(varint()));
      case kDouble:
        return Value(raw<double>());
      case kTimestamp: {
        const qint64 seconds = unzigzag(varint());
        return Value(Timestamp{seconds, static_cast<qint32>(varint())});
      }
      case kString:
        return Value(text());
      case kBytes:
        return Value::bytes(bytes());
      case kReference:
        return Value::reference(text());
      case kGeo: {
        const double lat = raw<double>();
        return Value(GeoPoint{lat, raw<double>()});
      }
      case kArray: {
        const quint64 n = varint();
        // Every element takes at least its tag byte, so a count above the bytes left is damage.
        // Checking first keeps reserve from acting on such a count.
        need(n);
        ArrayValue a;
        a.reserve(static_cast<qsizetype>(n));
        for (quint64 i = 0; i < n; ++i) a.append(value(depth + 1));
        return Value(std::move(a));
      }
      case kMap:
        return Value(map(depth));
      default:
        fail();
    }
  }
  bool atEnd() const { return m_p == m_end; }

 private:
  void need(quint64 n) const {
    if (static_cast<quint64>(m_end - m_p) < n) fail();
  }
  // Being noreturn lets varint and value end in a call to it without a return value.
  [[noreturn]] static void fail() {
    throw Error(errc::kDataLoss, QStringLiteral("a stored document is damaged"));
  }

  const quint8* m_p;
  const quint8* m_end;
};

}  // namespace

// The outermost map has no kMap tag, since a document is always a map. An empty one is the two
// bytes 01 00.
QByteArray encodeDocument(const MapValue& data) {
  QByteArray out;
  out.reserve(64);
  out.append(static_cast<char>(kFormat));
  putMap(out, data, 0);
  return out;
}

// Takes the bare form; one that starts with kChecked is refused here and belongs to
// decodeStoredDocument.
MapValue decodeDocument(const char* data, qsizetype size) {
  Reader reader(data, size);
  if (reader.byte() != kFormat)
    throw Error(errc::kDataLoss, QStringLiteral("a stored document has an unknown format"));
  MapValue map = reader.map(0);
  // Bytes left over mean that some count or length was wrong, even though every field read.
  if (!reader.atEnd()) throw Error(errc::kDataLoss, QStringLiteral("a stored document is damaged"));
  return map;
}

MapValue decodeDocument(const QByteArray& bytes) {
  return decodeDocument(bytes.constData(), bytes.size());
}

namespace {
// Path and version are hashed with the content, so intact bytes found under another path or
// version do not match either.
std::array<unsigned char, kChecksumSize> checksumOf(const QString& path, qint64 version,
                                                    QByteArrayView document) {
  std::array<unsigned char, kChecksumSize> sum{};
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, sum.size());
  const QByteArray name = path.toUtf8();
  const auto feed = [&state](const void* data, size_t size) {
    crypto_generichash_update(&state, static_cast<const unsigned char*>(data), size);
  };
  feed(name.constData(), static_cast<size_t>(name.size()));
  const quint64 length = static_cast<quint64>(name.size());
  feed(&length, sizeof length);  // so that no path and version run into each other
  feed(&version, sizeof version);
  feed(document.data(), static_cast<size_t>(document.size()));
  crypto_generichash_final(&state, sum.data(), sum.size());
  return sum;
}

// Names the document, which the errors from Reader cannot do as it does not know the path. It
// returns the error and leaves the throw to the caller.
Error damagedDocument(const QString& path, const char* why) {
  return Error(
      errc::kDataLoss,
      QStringLiteral("the stored document %1 is damaged: %2").arg(path, QLatin1String(why)));
}
}  // namespace

// Byte 0 is kChecked, bytes 1 to 16 the checksum, and the bare document starts at 17, so an empty
// map takes 19 bytes. Reading it back needs the same path and version.
QByteArray encodeStoredDocument(const QString& path, qint64 version, const MapValue& data) {
  const QByteArray document = encodeDocument(data);
  const auto sum = checksumOf(path, version, document);
  QByteArray out;
  out.reserve(1 + kChecksumSize + document.size());
  out.append(static_cast<char>(kChecked));
  putRaw(out, sum.data(), sum.size());
  out.append(document);
  return out;
}

MapValue decodeStoredDocument(const QString& path, qint64 version, QByteArrayView stored) {
  if (stored.isEmpty()) throw damagedDocument(path, "it is empty");
  const auto format = static_cast<quint8>(stored.front());
  // A bare document carries no checksum, so here path serves the error message alone and version
  // is not used.
  if (format == kFormat) {
    try {
      return decodeDocument(stored.data(), stored.size());
    } catch (const Error&) {
      throw damagedDocument(path, "its bytes are no document");
    }
  }
  // The size test must come before the slice and the comparison below, which both rely on all 17
  // leading bytes being there.
  if (format != kChecked || stored.size() < 1 + kChecksumSize)
    throw damagedDocument(path, "its bytes are no document");
  const QByteArrayView document = stored.sliced(1 + kChecksumSize);
  const auto sum = checksumOf(path, version, document);
  if (std::memcmp(sum.data(), stored.data() + 1, sum.size()) != 0)
    throw damagedDocument(path, "its checksum does not match");
  // Reached with a matching checksum, so a failure here means that the bytes were already no
  // readable document when the checksum was made.
  try {
    return decodeDocument(document.data(), document.size());
  } catch (const Error&) {
    throw damagedDocument(path, "its bytes are no document");
  }
}

}  // namespace mrv::backend
