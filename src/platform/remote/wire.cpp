/*
 * Turns store values, documents, queries, writes, errors and account, file and device records into
 * JSON and back. Two methods work by recursion for store data: encodeValue and decodeValue handle
 * one value and call encodeMap and decodeMap for maps, and the document, query and write forms are
 * built on them. Flat records take another path: a field table lists keys beside members, and
 * encodeRecord or decodeRecord walks it with an Encoder or a Decoder. Decoding checks types and
 * ranges as it goes and ends in malformed() when a check fails, so a caller gets a whole result or
 * an exception. No state is kept between calls.
 */
#include "platform/remote/wire.h"

#include <QJsonDocument>
#include <cmath>

#include "engine/error.h"

namespace mrv::platform::remote {

using namespace store;

namespace {

// Being marked noreturn lets decoders end in this call without a return after it, and lets the
// code after a failed check rely on the check.
[[noreturn]] void malformed(const QString& what) {
  throw Error(QLatin1String(errc::kInvalidArgument),
              QStringLiteral("malformed message: %1").arg(what));
}

// Integers travel as decimal texts: a JSON number is a double and would round large ones.
QJsonValue encodeInteger(qint64 v) {
  // As a double, 9007199254740993 would arrive as 9007199254740992; the text keeps the last digit.
  return QString::number(v);
}
// Only a text is taken: the JSON number 5 is refused while "5" is read. A missing field arrives as
// undefined and fails the same way, which is what makes integerField strict. Texts beyond the
// qint64 range clear ok and are refused too.
qint64 decodeInteger(const QJsonValue& json) {
  bool ok = false;
  const qint64 v = json.toString().toLongLong(&ok);
  if (!json.isString() || !ok) malformed(QStringLiteral("integer"));
  return v;
}

// Doubles that JSON has no number for travel as texts.
QJsonValue encodeDouble(double v) {
  // JSON has no form for these three values. decodeDouble compares against the same exact
  // spellings, so both sides must change together.
  if (std::isnan(v)) return QStringLiteral("NaN");
  if (std::isinf(v)) return v > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
  return v;
}
double decodeDouble(const QJsonValue& json) {
  // A number is tried first; a text that is none of the three special spellings falls through to
  // the refusal, so "1.5" as a text is not a double.
  if (json.isDouble()) return json.toDouble();
  const QString text = json.toString();
  if (text == QLatin1String("NaN")) return std::nan("");
  if (text == QLatin1String("Infinity")) return INFINITY;
  if (text == QLatin1String("-Infinity")) return -INFINITY;
  malformed(QStringLiteral("double"));
}

// Indexed by the integer value of FieldValue::Kind, so the order here must match that enum.
// decodeServerValue compares against the same names.
const char* const kServerKinds[] = {"serverTimestamp", "delete", "arrayUnion", "arrayRemove",
                                    "increment"};

// An arrayUnion of one text "a" becomes {"s":"arrayUnion","o":["a"]}. A null operand is left out,
// so a kind without one travels as "s" alone.
QJsonValue encodeServerValue(const FieldValue& v) {
  QJsonObject out{{QStringLiteral("s"), QLatin1String(kServerKinds[int(v.kind())])}};
  if (!v.operand().isNull()) out.insert(QStringLiteral("o"), encodeValue(v.operand()));
  return out;
}

// Takes the two parts that decodeValue found under "s" and "o". Kind and operand type must fit
// together: an arrayUnion with a text operand matches no branch and is refused.
Value decodeServerValue(const QString& kind, const QJsonValue& operand) {
  if (kind == QLatin1String("serverTimestamp")) return FieldValue::serverTimestamp();
  if (kind == QLatin1String("delete")) return FieldValue::deleteField();
  // Decoded only after the two kinds that need no operand have returned. For the others a missing
  // operand is undefined, which decodeValue refuses.
  const Value value = decodeValue(operand);
  if (kind == QLatin1String("arrayUnion") && value.isArray())
    return FieldValue::arrayUnion(value.toArray());
  if (kind == QLatin1String("arrayRemove") && value.isArray())
    return FieldValue::arrayRemove(value.toArray());
  // The operand's own type picks the overload, so adding the integer 1 and adding the double 1.0
  // stay different operations after the trip.
  if (kind == QLatin1String("increment") && value.isInteger())
    return FieldValue::increment(value.toInt());
  if (kind == QLatin1String("increment") && value.isDouble())
    return FieldValue::increment(value.toDouble());
  malformed(QStringLiteral("server value"));
}

// Segments stay separate instead of being joined by dots, so a segment that itself holds a dot, as
// in ["a.b","c"], still comes back as two segments.
QJsonArray encodeFieldPath(const FieldPath& path) {
  return QJsonArray::fromStringList(path.segments());
}
FieldPath decodeFieldPath(const QJsonValue& json) {
  if (!json.isArray()) malformed(QStringLiteral("field path"));
  QStringList segments;
  for (const auto& s : json.toArray()) {
    // toString() would turn a number into an empty segment, so the type is checked first.
    if (!s.isString()) malformed(QStringLiteral("field path"));
    segments.append(s.toString());
  }
  // The document id travels as ordinary segments and is recognised here by comparing them, so the
  // result is documentId() itself and not a path built from the same texts.
  if (segments == FieldPath::documentId().segments()) return FieldPath::documentId();
  return FieldPath(segments);
}

QJsonArray encodeFieldPaths(const QList<FieldPath>& paths) {
  QJsonArray out;
  for (const auto& p : paths) out.append(encodeFieldPath(p));
  return out;
}
// An absent list means no paths. An explicit null is neither undefined nor an array and is
// refused.
QList<FieldPath> decodeFieldPaths(const QJsonValue& json) {
  if (!json.isUndefined() && !json.isArray()) malformed(QStringLiteral("field paths"));
  QList<FieldPath> out;
  for (const auto& p : json.toArray()) out.append(decodeFieldPath(p));
  return out;
}

QJsonObject encodeTextMap(const QMap<QString, QString>& map) {
  QJsonObject out;
  for (auto it = map.begin(); it != map.end(); ++it) out.insert(it.key(), it.value());
  return out;
}
// An absent map reads as empty, since toObject() gives an empty object for it. One entry that is
// not a text refuses the whole map.
QMap<QString, QString> decodeTextMap(const QJsonValue& json) {
  QMap<QString, QString> out;
  const QJsonObject object = json.toObject();
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (!it.value().isString()) malformed(QStringLiteral("text map"));
    out.insert(it.key(), it.value().toString());
  }
  return out;
}

// Only an absent key gives the empty text; a key that is present with null or a number is refused
// under its own name.
QString optionalText(const QJsonObject& object, const char* key) {
  const QJsonValue v = object.value(QLatin1String(key));
  if (v.isUndefined()) return {};
  if (!v.isString()) malformed(QLatin1String(key));
  return v.toString();
}

// An absent key reads as 0, but one that is present must still be a decimal text.
qint64 optionalInteger(const QJsonObject& object, const char* key) {
  const QJsonValue v = object.value(QLatin1String(key));
  return v.isUndefined() ? 0 : decodeInteger(v);
}

// The type check comes before toObject(), which would otherwise turn a wrong type into an empty
// object and hide the mistake. The second argument names the refused part in the error.
QJsonObject asObject(const QJsonValue& json, const char* what) {
  if (!json.isObject()) malformed(QLatin1String(what));
  return json.toObject();
}

}  // namespace

// Null, booleans, texts and arrays use JSON's own types; the rest are wrapped in an object whose
// key tells the type. So the integer 3 is {"i":"3"}, the double 3.0 is {"d":3}, and the text "3"
// stays a plain text. A new value type needs a tag here and a branch in decodeValue.
QJsonValue encodeValue(const Value& value) {
  switch (value.type()) {
    case Value::Type::Null:
      return QJsonValue::Null;
    case Value::Type::Boolean:
      return value.toBool();
    case Value::Type::Integer:
      return QJsonObject{{QStringLiteral("i"), encodeInteger(value.toInt())}};
    case Value::Type::Double:
      return QJsonObject{{QStringLiteral("d"), encodeDouble(value.toDouble())}};
    case Value::Type::Timestamp: {
      const Timestamp t = value.toTimestamp();
      // Seconds may exceed what a double holds exactly, so they go as text; nanos stay below a
      // thousand million and fit a JSON number.
      return QJsonObject{
          {QStringLiteral("t"), QJsonArray{encodeInteger(t.seconds), qint64(t.nanos)}}};
    }
    case Value::Type::String:
      return value.toString();
    case Value::Type::Bytes:
      return QJsonObject{{QStringLiteral("b"), QString::fromLatin1(value.toBytes().toBase64())}};
    case Value::Type::Reference:
      return QJsonObject{{QStringLiteral("r"), value.referencePath()}};
    case Value::Type::GeoPoint: {
      const GeoPoint g = value.toGeoPoint();
      // Decoding reads the pair by position, latitude first.
      return QJsonObject{{QStringLiteral("g"), QJsonArray{g.latitude, g.longitude}}};
    }
    case Value::Type::Array: {
      QJsonArray out;
      for (const auto& v : value.toArray()) out.append(encodeValue(v));
      return out;
    }
    case Value::Type::Map:
      return encodeMap(value.toMap());
    case Value::Type::Server:
      // A server value may sit anywhere inside a map or array, because the recursion reaches it
      // like any other value.
      return encodeServerValue(*value.serverValue());
  }
  // Reached only by a type that no case above handles.
  return QJsonValue::Null;
}

// The reverse of encodeValue: bare JSON types are settled in the switch, and an object goes on to
// the tag tests below it.
Value decodeValue(const QJsonValue& json) {
  switch (json.type()) {
    case QJsonValue::Null:
      return Value();
    case QJsonValue::Bool:
      return json.toBool();
    case QJsonValue::String:
      return json.toString();
    case QJsonValue::Array: {
      ArrayValue out;
      for (const auto& v : json.toArray()) out.append(decodeValue(v));
      return Value(std::move(out));
    }
    case QJsonValue::Object:
      break;
    // A bare number lands here and is refused, as it does not say whether it is an integer or a
    // double. An undefined value, such as a missing field, is refused here too.
    default:
      malformed(QStringLiteral("value"));
  }
  const QJsonObject object = json.toObject();
  // One key is a tagged value and two are a server value with its operand. The empty object must
  // be refused before begin() is read below; an empty map is {"m":[]}, not {}.
  if (object.size() > 2 || object.isEmpty()) malformed(QStringLiteral("value"));
  // QJsonObject iterates its keys in sorted order, so a server value with an operand starts at
  // "o". No tag test matches that, and the value falls through to the look-up of "s" at the end.
  const QString tag = object.begin().key();
  const QJsonValue v = object.begin().value();
  if (tag == QLatin1String("i")) return decodeInteger(v);
  if (tag == QLatin1String("d")) return decodeDouble(v);
  // Passes the whole object, not the inner list, because decodeMap looks up "m" itself.
  if (tag == QLatin1String("m")) return Value(decodeMap(json));
  if (tag == QLatin1String("r") && v.isString()) return Value::reference(v.toString());
  if (tag == QLatin1String("b") && v.isString()) {
    // The aborting mode makes a stray character an error; the default mode would skip it and yield
    // different bytes.
    auto bytes = QByteArray::fromBase64Encoding(v.toString().toLatin1(),
                                                QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes) malformed(QStringLiteral("bytes"));
    return Value::bytes(*bytes);
  }
  if (tag == QLatin1String("t") && v.isArray() && v.toArray().size() == 2) {
    // toInteger() returns the -1 for anything but a whole number, so both 1.5 and a text fail the
    // range check that follows.
    const qint64 nanos = v.toArray().at(1).toInteger(-1);
    if (nanos < 0 || nanos > 999'999'999) malformed(QStringLiteral("timestamp"));
    return Timestamp{decodeInteger(v.toArray().at(0)), qint32(nanos)};
  }
  if (tag == QLatin1String("g") && v.isArray() && v.toArray().size() == 2)
    return GeoPoint{v.toArray().at(0).toDouble(), v.toArray().at(1).toDouble()};
  // Looked up by key instead of by position, since "s" is first only when there is no operand.
  if (object.contains(QStringLiteral("s")))
    return decodeServerValue(object.value(QStringLiteral("s")).toString(),
                             object.value(QStringLiteral("o")));
  malformed(QStringLiteral("value"));
}

// A map is a flat list of keys and values, since a JSON object does not keep the key order.
QJsonValue encodeMap(const MapValue& map) {
  // Keys and values alternate: b = 1 followed by a = true gives {"m":["b",{"i":"1"},"a",true]},
  // with b still first.
  QJsonArray entries;
  for (const auto& [key, value] : map) {
    entries.append(key);
    entries.append(encodeValue(value));
  }
  return QJsonObject{{QStringLiteral("m"), entries}};
}

MapValue decodeMap(const QJsonValue& json) {
  const QJsonValue entries = json.toObject().value(QStringLiteral("m"));
  // An odd length would leave the last key without a value and make the loop read past the end. A
  // missing "m" is undefined and is refused by the same test.
  if (!entries.isArray() || entries.toArray().size() % 2 != 0) malformed(QStringLiteral("map"));
  const QJsonArray list = entries.toArray();
  MapValue out;
  out.reserve(list.size() / 2);
  // Steps over pairs: four entries give i = 0 and i = 2, with the key at i and its value at i + 1.
  for (qsizetype i = 0; i < list.size(); i += 2) {
    if (!list.at(i).isString()) malformed(QStringLiteral("map key"));
    out.insert(list.at(i).toString(), decodeValue(list.at(i + 1)));
  }
  return out;
}

// The version goes out for a missing document as well, but its data does not, and decodeDocument
// looks for data only when "exists" is true.
QJsonObject encodeDocument(const DocumentData& document) {
  QJsonObject out{{QStringLiteral("path"), document.path},
                  {QStringLiteral("exists"), document.exists},
                  {QStringLiteral("version"), encodeInteger(document.version)}};
  if (document.exists) out.insert(QStringLiteral("data"), encodeMap(document.data));
  return out;
}

DocumentData decodeDocument(const QJsonValue& json) {
  const QJsonObject object = asObject(json, "document");
  DocumentData out;
  out.path = textField(object, "path");
  // An absent flag reads as false, and then no data is looked for. When it is true, a missing data
  // map is refused.
  out.exists = object.value(QStringLiteral("exists")).toBool();
  out.version = integerField(object, "version");
  if (out.exists) out.data = decodeMap(object.value(QStringLiteral("data")));
  return out;
}

QJsonArray encodeDocuments(const QList<DocumentData>& documents) {
  QJsonArray out;
  for (const auto& d : documents) out.append(encodeDocument(d));
  return out;
}

// One malformed document throws out of the loop, so the caller gets no shortened list. The order
// is kept.
QList<DocumentData> decodeDocuments(const QJsonValue& json) {
  if (!json.isArray()) malformed(QStringLiteral("documents"));
  QList<DocumentData> out;
  for (const auto& d : json.toArray()) out.append(decodeDocument(d));
  return out;
}

// Filter operators travel as the integer values of FilterOp, so renumbering that enum changes the
// meaning of messages between two builds.
QJsonObject encodeQuery(const QueryShape& query) {
  QJsonArray filters;
  for (const auto& f : query.filters)
    filters.append(QJsonObject{{QStringLiteral("field"), encodeFieldPath(f.field)},
                               {QStringLiteral("op"), int(f.op)},
                               {QStringLiteral("value"), encodeValue(f.value)}});
  QJsonArray order;
  for (const auto& o : query.orderBy)
    order.append(QJsonObject{{QStringLiteral("field"), encodeFieldPath(o.field)},
                             {QStringLiteral("descending"), o.descending}});
  return {{QStringLiteral("collection"), query.collectionPath},
          {QStringLiteral("filters"), filters},
          {QStringLiteral("orderBy"), order},
          {QStringLiteral("limit"), encodeInteger(query.limit)},
          {QStringLiteral("limitToLast"), query.limitToLast}};
}

// Absent filters or orderBy read as empty lists, while collection and limit must be present, the
// limit as a decimal text.
QueryShape decodeQuery(const QJsonValue& json) {
  const QJsonObject object = asObject(json, "query");
  QueryShape out;
  out.collectionPath = textField(object, "collection");
  for (const auto& f : object.value(QStringLiteral("filters")).toArray()) {
    const QJsonObject filter = asObject(f, "filter");
    const int op = filter.value(QStringLiteral("op")).toInt(-1);
    // The range is checked before the cast, so no FilterOp outside the enum is made. It relies on
    // LessThan and NotIn being the first and last operators; one added beyond either end needs
    // this line changed.
    if (op < int(FilterOp::LessThan) || op > int(FilterOp::NotIn)) malformed(QStringLiteral("op"));
    out.filters.append(Filter{decodeFieldPath(filter.value(QStringLiteral("field"))), FilterOp(op),
                              decodeValue(filter.value(QStringLiteral("value")))});
  }
  for (const auto& o : object.value(QStringLiteral("orderBy")).toArray()) {
    const QJsonObject order = asObject(o, "order");
    out.orderBy.append(OrderBy{decodeFieldPath(order.value(QStringLiteral("field"))),
                               order.value(QStringLiteral("descending")).toBool()});
  }
  out.limit = integerField(object, "limit");
  out.limitToLast = object.value(QStringLiteral("limitToLast")).toBool();
  return out;
}

// The same seven keys are written for each kind of write, used or not, because decodeWrites
// requires the data map and the version whatever the kind is. Kind and precondition travel as
// their enum numbers.
QJsonArray encodeWrites(const QList<Write>& writes) {
  QJsonArray out;
  for (const auto& w : writes) {
    QJsonArray transforms;
    for (const auto& t : w.transforms)
      transforms.append(QJsonObject{{QStringLiteral("field"), encodeFieldPath(t.path)},
                                    {QStringLiteral("value"), encodeServerValue(t.value)}});
    out.append(QJsonObject{{QStringLiteral("kind"), int(w.kind)},
                           {QStringLiteral("path"), w.path},
                           {QStringLiteral("data"), encodeMap(w.data)},
                           {QStringLiteral("mask"), encodeFieldPaths(w.mask)},
                           {QStringLiteral("transforms"), transforms},
                           {QStringLiteral("precondition"), int(w.precondition.kind)},
                           {QStringLiteral("version"), encodeInteger(w.precondition.version)}});
  }
  return out;
}

// Writes keep their order, and one malformed write refuses the whole list.
QList<Write> decodeWrites(const QJsonValue& json) {
  if (!json.isArray()) malformed(QStringLiteral("writes"));
  QList<Write> out;
  for (const auto& item : json.toArray()) {
    const QJsonObject w = asObject(item, "write");
    const int kind = w.value(QStringLiteral("kind")).toInt(-1);
    const int pre = w.value(QStringLiteral("precondition")).toInt(-1);
    // Verify here and Version below must stay the last values of their enums, or newer ones would
    // be refused. The -1 default makes a missing or fractional number fail the lower bound.
    if (kind < 0 || kind > int(Write::Kind::Verify)) malformed(QStringLiteral("write kind"));
    if (pre < 0 || pre > int(Precondition::Kind::Version))
      malformed(QStringLiteral("precondition"));
    Write write;
    write.kind = Write::Kind(kind);
    write.path = textField(w, "path");
    write.data = decodeMap(w.value(QStringLiteral("data")));
    write.mask = decodeFieldPaths(w.value(QStringLiteral("mask")));
    for (const auto& t : w.value(QStringLiteral("transforms")).toArray()) {
      const QJsonObject transform = asObject(t, "transform");
      const Value value = decodeValue(transform.value(QStringLiteral("value")));
      // decodeValue accepts ordinary values too, so the kind is narrowed here. isServerValue() is
      // tested first because serverValue() is dereferenced right after it. A delete is a server
      // value but is not accepted as a transform.
      if (!value.isServerValue() || value.serverValue()->kind() == FieldValue::Kind::Delete)
        malformed(QStringLiteral("transform"));
      write.transforms.append(FieldTransform{
          decodeFieldPath(transform.value(QStringLiteral("field"))), *value.serverValue()});
    }
    write.precondition = {Precondition::Kind(pre), integerField(w, "version")};
    out.append(std::move(write));
  }
  return out;
}

QJsonObject encodeError(const Error& error) {
  return {{QStringLiteral("code"), error.code()}, {QStringLiteral("message"), error.message()}};
}

// Unlike the other decoders this one does not refuse its input: anything that is not an object
// reads as an empty one and gives kUnknown with an empty message, so a failure is still reported
// as a failure.
Error decodeError(const QJsonValue& json) {
  const QJsonObject object = json.toObject();
  const QString code = object.value(QStringLiteral("code")).toString();
  return Error(code.isEmpty() ? QString::fromLatin1(errc::kUnknown) : code,
               object.value(QStringLiteral("message")).toString());
}

namespace {

// Each record's JSON form is its field table below, named once: Encoder and Decoder walk the same
// table, so a field cannot be written under one key and read under another. A required text must
// be there (it may be empty); every other field may be left out.
constexpr bool kRequired = true;

// Both parameters are generic so that one table serves both directions: the Encoder passes a const
// record to read, the Decoder a mutable one to fill. The member's type picks the overload of f.
constexpr auto credentialFields = [](auto& c, auto& f) {  // AuthCredential
  f("providerId", c.providerId);
  f("email", c.email);
  f("password", c.password);
  f("verificationId", c.verificationId);
  f("smsCode", c.smsCode);
  f("idToken", c.idToken);
  f("accessToken", c.accessToken);
  f("rawNonce", c.rawNonce);
};

// Has no Table entry of its own; Encoder and Decoder call it directly for each element of a user's
// providerData.
constexpr auto providerFields = [](auto& p, auto& f) {  // UserInfo
  f("providerId", p.providerId);
  f("uid", p.uid);
  f("email", p.email);
  f("phoneNumber", p.phoneNumber);
  f("displayName", p.displayName);
  f("photoUrl", p.photoUrl);
};

constexpr auto userFields = [](auto& u, auto& f) {  // User
  f("uid", u.uid, kRequired);
  f("email", u.email);
  f("emailVerified", u.emailVerified);
  f("phoneNumber", u.phoneNumber);
  f("displayName", u.displayName);
  f("photoUrl", u.photoUrl);
  f("providerData", u.providerData);
  f("createdAtMillis", u.createdAtMillis);
  f("lastSignInAtMillis", u.lastSignInAtMillis);
};

// The user is nested as a full record of its own, written and read by the table for User.
constexpr auto sessionFields = [](auto& s, auto& f) {  // Session
  f("token", s.token, kRequired);
  f("user", s.user);
  f("isNewUser", s.isNewUser);
};

constexpr auto settableFields = [](auto& m, auto& f) {  // SettableMetadata
  f("contentType", m.contentType);
  f("cacheControl", m.cacheControl);
  f("customMetadata", m.customMetadata);
};

constexpr auto objectFields = [](auto& m, auto& f) {  // ObjectMetadata
  f("fullPath", m.fullPath, kRequired);
  f("name", m.name);
  f("size", m.size);
  f("contentType", m.contentType);
  f("cacheControl", m.cacheControl);
  f("customMetadata", m.customMetadata);
  f("timeCreatedMicros", m.timeCreatedMicros);
  f("updatedMicros", m.updatedMicros);
  f("generation", m.generation);
};

constexpr auto deviceFields = [](auto& d, auto& f) {  // DeviceToken
  f("token", d.token, kRequired);
  f("secret", d.secret, kRequired);
};

// The visitor that collects fields into out. Its text overload takes the required flag only so
// that the tables compile for both directions; it is ignored, and an empty text is still written.
struct Encoder {
  QJsonObject out;
  void operator()(const char* key, const QString& v, bool = false) {
    out.insert(QLatin1String(key), v);
  }
  void operator()(const char* key, qint64 v) { out.insert(QLatin1String(key), encodeInteger(v)); }
  // Needed beside the qint64 overload: without it a bool would convert to an integer and travel as
  // the text "1".
  void operator()(const char* key, bool v) { out.insert(QLatin1String(key), v); }
  void operator()(const char* key, const QMap<QString, QString>& v) {
    out.insert(QLatin1String(key), encodeTextMap(v));
  }
  void operator()(const char* key, const auth::User& v) {
    out.insert(QLatin1String(key), encodeRecord(v));
  }
  void operator()(const char* key, const QList<auth::UserInfo>& v) {
    QJsonArray list;
    for (const auto& p : v) {
      // Each provider gets a fresh Encoder, so its keys go into its own object and not into the
      // user's.
      Encoder e;
      providerFields(p, e);
      list.append(e.out);
    }
    out.insert(QLatin1String(key), list);
  }
};

// The visitor that fills members from in. Members bind to non-const references, so a field of
// another type, such as int, fails to compile instead of being converted. It only refers to the
// object, which must outlive it; its creators keep that object in a local.
struct Decoder {
  const QJsonObject& in;
  void operator()(const char* key, QString& v, bool required = false) {
    v = required ? textField(in, key) : optionalText(in, key);
  }
  void operator()(const char* key, qint64& v) { v = optionalInteger(in, key); }
  // An absent flag reads as false.
  void operator()(const char* key, bool& v) { v = in.value(QLatin1String(key)).toBool(); }
  void operator()(const char* key, QMap<QString, QString>& v) {
    v = decodeTextMap(in.value(QLatin1String(key)));
  }
  // decodeRecord accepts nothing but an object, so a session has to carry its user.
  void operator()(const char* key, auth::User& v) {
    v = decodeRecord<auth::User>(in.value(QLatin1String(key)));
  }
  // Elements are appended and filled in place, so the list must start empty, as it does in the new
  // record decodeRecord makes. An absent list leaves it so.
  void operator()(const char* key, QList<auth::UserInfo>& v) {
    for (const auto& item : in.value(QLatin1String(key)).toArray()) {
      const QJsonObject p = asObject(item, "provider");
      Decoder d{p};
      providerFields(v.emplace_back(), d);
    }
  }
};

}  // namespace

// A record's field table and the name a malformed one is refused under.
template <class R>
struct Table;
template <>
struct Table<auth::AuthCredential> {
  static constexpr auto fields = credentialFields;
  static constexpr const char* what = "credential";
};
template <>
struct Table<auth::User> {
  static constexpr auto fields = userFields;
  static constexpr const char* what = "user";
};
template <>
struct Table<auth::Session> {
  static constexpr auto fields = sessionFields;
  static constexpr const char* what = "session";
};
template <>
struct Table<files::SettableMetadata> {
  static constexpr auto fields = settableFields;
  static constexpr const char* what = "metadata";
};
template <>
struct Table<files::ObjectMetadata> {
  static constexpr auto fields = objectFields;
  // Settable and stored metadata share this name, so the error text does not tell which of the two
  // was refused.
  static constexpr const char* what = "metadata";
};
template <>
struct Table<messaging::DeviceToken> {
  static constexpr auto fields = deviceFields;
  static constexpr const char* what = "device";
};

template <class R>
QJsonObject encodeRecord(const R& record) {
  Encoder e;
  Table<R>::fields(record, e);
  return e.out;
}

// Starts from a default record and overwrites each field in the table, absent optional ones with
// empty, 0 or false. If a field is refused, the exception discards the partly filled record.
template <class R>
R decodeRecord(const QJsonValue& json) {
  const QJsonObject object = asObject(json, Table<R>::what);
  Decoder d{object};
  R record;
  Table<R>::fields(record, d);
  return record;
}

// The template bodies exist only in this source file, so other files can link only to the pairs
// listed here. A new record needs a field table, a Table specialization and its two lines below.
template QJsonObject encodeRecord<auth::AuthCredential>(const auth::AuthCredential&);
template auth::AuthCredential decodeRecord<auth::AuthCredential>(const QJsonValue&);
template QJsonObject encodeRecord<auth::User>(const auth::User&);
template auth::User decodeRecord<auth::User>(const QJsonValue&);
template QJsonObject encodeRecord<auth::Session>(const auth::Session&);
template auth::Session decodeRecord<auth::Session>(const QJsonValue&);
template QJsonObject encodeRecord<files::SettableMetadata>(const files::SettableMetadata&);
template files::SettableMetadata decodeRecord<files::SettableMetadata>(const QJsonValue&);
template QJsonObject encodeRecord<files::ObjectMetadata>(const files::ObjectMetadata&);
template files::ObjectMetadata decodeRecord<files::ObjectMetadata>(const QJsonValue&);
template QJsonObject encodeRecord<messaging::DeviceToken>(const messaging::DeviceToken&);
template messaging::DeviceToken decodeRecord<messaging::DeviceToken>(const QJsonValue&);

// The text must be present but may be empty. The key itself is named in the error.
QString textField(const QJsonObject& object, const char* key) {
  const QJsonValue v = object.value(QLatin1String(key));
  if (!v.isString()) malformed(QLatin1String(key));
  return v.toString();
}

// A missing key becomes undefined and is refused by decodeInteger, so the error says "integer" and
// not which key it was.
qint64 integerField(const QJsonObject& object, const char* key) {
  return decodeInteger(object.value(QLatin1String(key)));
}

// The key doubles as the name given in the error.
QJsonObject objectField(const QJsonObject& object, const char* key) {
  return asObject(object.value(QLatin1String(key)), key);
}

QByteArray toFrame(const QJsonObject& message) {
  return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

QJsonObject fromFrame(const QByteArray& frame) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(frame, &error);
  // Valid JSON is not enough: a frame holding an array such as [1] parses without error and is
  // refused by the second test.
  if (error.error != QJsonParseError::NoError || !document.isObject())
    malformed(QStringLiteral("not a JSON object"));
  return document.object();
}

}  // namespace mrv::platform::remote
