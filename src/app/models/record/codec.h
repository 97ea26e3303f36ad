#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>
#include <concepts>
#include <functional>
#include <optional>
#include <type_traits>

#include "app/models/record/enum_descriptor.h"
#include "app/models/record/record_error.h"
#include "platform/store/date_time.h"
#include "platform/store/value.h"

// How one C++ type of a record field is read from and written to a document value, printed in a
// record's debug text and hashed. Every field kind of the records has a codec here; a record's
// field table picks the codec by the field's C++ type.
namespace mrv::models {

using platform::store::ArrayValue;
using platform::store::DateTime;
using platform::store::FieldValue;
using platform::store::GeoPoint;
using platform::store::MapValue;
using platform::store::Timestamp;
using platform::store::Value;

// What a record's codecs need to know of the record: whether its date-times are stored as
// ISO-8601 texts instead of timestamps.
struct CodecContext {
  bool dateTimesAsText = false;
};

// The type name of a stored value as error texts give it ("int", "String", "List<dynamic>").
QString storedTypeName(const Value& value);
// A value as a debug text shows it: texts without quotes, maps as {key: value}.
QString debugTextOf(const Value& value);
QString debugTextOf(double value);
// The debug form of a date-time: "2025-03-01 09:30:00.000", with three more digits when the
// microseconds are not zero, and "Z" for UTC.
QString debugTextOf(const DateTime& value);
// The stored text form of a date-time: "2025-03-01T09:30:00.000", three more digits when the
// microseconds are not zero, "Z" for UTC; a year beyond four digits takes a sign and six digits.
QString iso8601Text(const DateTime& value);
// Reads an ISO-8601 text: no zone gives a local date-time, "Z" or an offset a UTC one. Throws a
// "format-error" RecordReadError for a text that does not parse.
DateTime parseIso8601(const QString& text);

template <class T>
struct ValueCodec;

template <class T>
concept Record = requires {
  T::schema();
};

template <class E>
concept DescribedEnum = std::is_enum_v<E> && requires(E e) {
  enumDescriptor(e);
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
  using Inner = T;
};
// The value type of a field: T for std::optional<T>, else the type itself.
template <class T>
struct Unwrap {
  using type = T;
};
template <class T>
struct Unwrap<std::optional<T>> {
  using type = T;
};
template <class T>
using Unwrapped = typename Unwrap<T>::type;

template <>
struct ValueCodec<QString> {
  static QString typeName() { return QStringLiteral("String"); }
  static QString read(const Value& v, const CodecContext&) {
    if (!v.isString()) throw read_error::typeMismatch(storedTypeName(v), typeName());
    return v.toString();
  }
  static Value write(const QString& s, const CodecContext&) { return Value(s); }
  static QString debug(const QString& s) { return s; }
  static size_t hash(const QString& s, size_t seed) { return qHash(s, seed); }
};

template <>
struct ValueCodec<bool> {
  static QString typeName() { return QStringLiteral("bool"); }
  static bool read(const Value& v, const CodecContext&) {
    if (!v.isBool()) throw read_error::typeMismatch(storedTypeName(v), typeName());
    return v.toBool();
  }
  static Value write(bool b, const CodecContext&) { return Value(b); }
  static QString debug(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }
  static size_t hash(bool b, size_t seed) { return qHash(b, seed); }
};

// Whole numbers: any stored number, truncated toward zero.
template <std::integral I>
requires(!std::same_as<I, bool>) struct ValueCodec<I> {
  static QString typeName() { return QStringLiteral("num"); }
  static I read(const Value& v, const CodecContext&) {
    if (!v.isNumber()) throw read_error::typeMismatch(storedTypeName(v), typeName());
    return static_cast<I>(v.toInt());
  }
  static Value write(I n, const CodecContext&) { return Value(static_cast<qint64>(n)); }
  static QString debug(I n) { return QString::number(n); }
  static size_t hash(I n, size_t seed) { return qHash(static_cast<qint64>(n), seed); }
};

// Fractional numbers: any stored number.
template <>
struct ValueCodec<double> {
  static QString typeName() { return QStringLiteral("num"); }
  static double read(const Value& v, const CodecContext&) {
    if (!v.isNumber()) throw read_error::typeMismatch(storedTypeName(v), typeName());
    return v.toDouble();
  }
  static Value write(double d, const CodecContext&) { return Value(d); }
  static QString debug(double d) { return debugTextOf(d); }
  static size_t hash(double d, size_t seed) { return qHash(d, seed); }
};

// Date-times: a store timestamp, read as a local date-time to the microsecond; or, for records
// that store them as texts, an ISO-8601 text.
template <>
struct ValueCodec<DateTime> {
  static QString typeName() { return QStringLiteral("Timestamp"); }
  static DateTime read(const Value& v, const CodecContext& context) {
    if (context.dateTimesAsText) {
      if (!v.isString())
        throw read_error::typeMismatch(storedTypeName(v), QStringLiteral("String"));
      return parseIso8601(v.toString());
    }
    if (!v.isTimestamp()) throw read_error::typeMismatch(storedTypeName(v), typeName());
    return DateTime::fromTimestamp(v.toTimestamp());
  }
  static Value write(const DateTime& d, const CodecContext& context) {
    if (context.dateTimesAsText) return Value(iso8601Text(d));
    return Value(d.toTimestamp());
  }
  static QString debug(const DateTime& d) { return debugTextOf(d); }
  static size_t hash(const DateTime& d, size_t seed) { return qHash(d, seed); }
};

template <>
struct ValueCodec<GeoPoint> {
  static QString typeName() { return QStringLiteral("GeoPoint"); }
  static GeoPoint read(const Value& v, const CodecContext&) {
    if (!v.isGeoPoint()) throw read_error::typeMismatch(storedTypeName(v), typeName());
    return v.toGeoPoint();
  }
  static Value write(const GeoPoint& g, const CodecContext&) { return Value(g); }
  static QString debug(const GeoPoint& g) { return debugTextOf(Value(g)); }
  static size_t hash(const GeoPoint& g, size_t seed) {
    return qHashMulti(seed, g.latitude, g.longitude);
  }
};

// A free map, kept as stored.
template <>
struct ValueCodec<MapValue> {
  static QString typeName() { return QStringLiteral("Map<String, dynamic>"); }
  static MapValue read(const Value& v, const CodecContext&) {
    if (!v.isMap()) throw read_error::typeMismatch(storedTypeName(v), typeName());
    return v.toMap();
  }
  static Value write(const MapValue& m, const CodecContext&) { return Value(m); }
  static QString debug(const MapValue& m) { return debugTextOf(Value(m)); }
  static size_t hash(const MapValue& m, size_t seed) {
    return platform::store::qHash(Value(m), seed);
  }
};

// Enumerations, stored by value name. An enumeration whose values print otherwise than
// "Type.value" declares `QString enumLabel(E)`.
template <DescribedEnum E>
struct ValueCodec<E> {
  static const EnumDescriptor& descriptor() { return enumDescriptor(E{}); }
  static QString typeName() { return descriptor().typeName(); }
  static QString name(E e) { return descriptor().names().value(static_cast<int>(e)); }
  // The value a stored name stands for; none for any other stored value.
  static std::optional<E> named(const Value& v) {
    const int index = v.isString() ? descriptor().indexOf(v.toString()) : -1;
    if (index < 0) return std::nullopt;
    return static_cast<E>(index);
  }
  static E read(const Value& v, const CodecContext&) {
    if (const std::optional<E> e = named(v)) return *e;
    throw read_error::notOneOf(debugTextOf(v), descriptor().names());
  }
  static RecordReadError missing() { return read_error::valueRequired(descriptor().names()); }
  static Value write(E e, const CodecContext&) { return Value(name(e)); }
  static QString debug(E e) {
    if constexpr (requires { enumLabel(e); }) {
      return enumLabel(e);
    } else {
      return typeName() + QLatin1Char('.') + name(e);
    }
  }
  static size_t hash(E e, size_t seed) { return qHash(static_cast<int>(e), seed); }
};

// A reader for an enumeration field that must never make its record unreadable: any stored value
// that is not one of the names reads as `fallback`.
template <DescribedEnum E>
std::function<E(const Value&, const CodecContext&)> readingUnknownAs(E fallback) {
  return [fallback](const Value& v, const CodecContext&) {
    return ValueCodec<E>::named(v).value_or(fallback);
  };
}

// Nested records, stored as the record's own map.
template <Record R>
struct ValueCodec<R> {
  static QString typeName() { return QStringLiteral("Map<String, dynamic>"); }
  static R read(const Value& v, const CodecContext&) {
    if (!v.isMap()) throw read_error::typeMismatch(storedTypeName(v), typeName());
    return R::fromJson(v.toMap());
  }
  static Value write(const R& r, const CodecContext&) { return Value(r.toJson()); }
  static QString debug(const R& r) { return r.toString(); }
  static size_t hash(const R& r, size_t seed) { return R::schema().hash(r, seed); }
};

// Lists: an array whose every element has the element type; nested lists the same way.
template <class T>
struct ValueCodec<QList<T>> {
  using Element = ValueCodec<T>;
  static QString typeName() { return QStringLiteral("List<dynamic>"); }
  static QList<T> read(const Value& v, const CodecContext& context) {
    if (!v.isArray()) throw read_error::typeMismatch(storedTypeName(v), typeName());
    QList<T> out;
    out.reserve(v.toArray().size());
    for (const Value& element : v.toArray()) out.append(Element::read(element, context));
    return out;
  }
  static Value write(const QList<T>& list, const CodecContext& context) {
    ArrayValue out;
    out.reserve(list.size());
    for (const T& element : list) out.append(Element::write(element, context));
    return Value(std::move(out));
  }
  static QString debug(const QList<T>& list) {
    QStringList parts;
    parts.reserve(list.size());
    for (const T& element : list) parts.append(Element::debug(element));
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
  }
  static size_t hash(const QList<T>& list, size_t seed) {
    seed = qHash(list.size(), seed);
    for (const T& element : list) seed = Element::hash(element, seed);
    return seed;
  }
};

// The failure of a required field whose key is absent or null.
template <class T>
RecordReadError missingValue() {
  if constexpr (requires { ValueCodec<T>::missing(); }) {
    return ValueCodec<T>::missing();
  } else {
    return read_error::typeMismatch(QStringLiteral("Null"), ValueCodec<T>::typeName());
  }
}

// Debug text and hash of a field value, null included.
template <class T>
QString debugText(const T& value) {
  if constexpr (IsOptional<T>::value) {
    return value ? ValueCodec<Unwrapped<T>>::debug(*value) : QStringLiteral("null");
  } else {
    return ValueCodec<T>::debug(value);
  }
}

template <class T>
size_t hashValue(const T& value, size_t seed) {
  if constexpr (IsOptional<T>::value) {
    return value ? ValueCodec<Unwrapped<T>>::hash(*value, qHash(1, seed)) : qHash(0, seed);
  } else {
    return ValueCodec<T>::hash(value, seed);
  }
}

}  // namespace mrv::models
