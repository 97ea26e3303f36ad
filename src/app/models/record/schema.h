#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "app/models/record/codec.h"
#include "app/models/record/opt.h"

namespace mrv::models {

// How a field reads an absent key or a null value: a required field fails the read, a defaulted
// one keeps the record's default, an optional one (a std::optional member) is null.
enum class FieldMode { Required, Defaulted, Optional };

// How field names become document keys.
enum class KeyStyle {
  SnakeCase,  // `createdAt` is stored under "created_at"
  FieldName,  // the field name itself
};

// "createdAt" -> "created_at", "web3Address" -> "web3_address".
QString snakeCaseKey(const QString& fieldName);

// A field-specific reader or writer, in place of the one its C++ type gives. `read` sees a present,
// non-null value; `readDocument`, when set, replaces the whole read of the field (absent keys
// included) and sees the whole document map.
template <class T>
struct FieldCodec {
  std::function<T(const Value&, const CodecContext&)> read;
  std::function<T(const MapValue& document, const CodecContext&)> readDocument;
  std::function<Value(const T&, const CodecContext&)> write;
};

// One row of a record's field table, with the operations derived from it.
template <class R>
class FieldBase {
 public:
  FieldBase(QString name, FieldMode mode) : m_name(std::move(name)), m_mode(mode) {}
  virtual ~FieldBase() = default;

  const QString& name() const { return m_name; }
  const QString& key() const { return m_key; }
  FieldMode mode() const { return m_mode; }

  // Reads the field from the document into `record` (which starts with every default).
  virtual void read(R& record, const MapValue& document, const CodecContext& context) const = 0;
  virtual Value write(const R& record, const CodecContext& context) const = 0;
  virtual QString debug(const R& record) const = 0;
  virtual size_t hash(const R& record, size_t seed) const = 0;

 private:
  template <class>
  friend class RecordSchema;
  QString m_name;
  QString m_key;
  FieldMode m_mode;
};

template <class R, class M>
class Field final : public FieldBase<R> {
 public:
  using Inner = Unwrapped<M>;

  Field(QString name, M R::*member, FieldMode mode)
      : FieldBase<R>(std::move(name), mode), m_member(member) {
    m_codec.read = [](const Value& v, const CodecContext& c) {
      return ValueCodec<Inner>::read(v, c);
    };
    m_codec.write = [](const Inner& v, const CodecContext& c) {
      return ValueCodec<Inner>::write(v, c);
    };
  }

  M R::*member() const { return m_member; }
  FieldCodec<Inner>& codec() { return m_codec; }

  void read(R& record, const MapValue& document, const CodecContext& context) const override {
    try {
      if (m_codec.readDocument) {
        record.*m_member = m_codec.readDocument(document, context);
        return;
      }
      const Value* value = document.find(this->key());
      if (value == nullptr || value->isNull()) {
        switch (this->mode()) {
          case FieldMode::Required:
            throw missingValue<Inner>();
          case FieldMode::Defaulted:
            return;  // the record already holds the default
          case FieldMode::Optional:
            record.*m_member = M{};
            return;
        }
      }
      record.*m_member = m_codec.read(*value, context);
    } catch (const RecordReadError& e) {
      throw e.under(this->key());
    }
  }

  Value write(const R& record, const CodecContext& context) const override {
    return encode(record.*m_member, context);
  }
  Value encode(const M& value, const CodecContext& context) const {
    if constexpr (IsOptional<M>::value) {
      return value ? m_codec.write(*value, context) : Value();
    } else {
      return m_codec.write(value, context);
    }
  }
  QString debug(const R& record) const override { return debugText(record.*m_member); }
  size_t hash(const R& record, size_t seed) const override {
    return hashValue(record.*m_member, seed);
  }

 private:
  M R::*m_member;
  FieldCodec<Inner> m_codec;
};

namespace detail {
template <FieldMode Mode, class R, class M>
std::shared_ptr<FieldBase<R>> makeField(const char* name, M R::*member) {
  static_assert((Mode == FieldMode::Optional) == IsOptional<M>::value,
                "an optional field is a std::optional member, and only an optional field is");
  return std::make_shared<Field<R, M>>(QString::fromLatin1(name), member, Mode);
}
}  // namespace detail

struct SchemaOptions {
  KeyStyle keys = KeyStyle::SnakeCase;
  bool dateTimesAsText = false;
};

// A record's field table, in declaration order, and everything derived from it: reading,
// writing, hash and debug text. A record with a field "id" follows the id rules of stored
// records: the document id is read into it, and it is never stored.
template <class R>
class RecordSchema {
 public:
  using Fields = QList<std::shared_ptr<FieldBase<R>>>;

  RecordSchema(QString name, Fields fields, SchemaOptions options = {})
      : m_name(std::move(name)), m_fields(std::move(fields)), m_context{options.dateTimesAsText} {
    for (auto& field : m_fields) {
      field->m_key =
          options.keys == KeyStyle::SnakeCase ? snakeCaseKey(field->name()) : field->name();
      if (field->name() == QLatin1String("id")) m_hasId = true;
    }
  }

  const QString& name() const { return m_name; }
  const Fields& fields() const { return m_fields; }
  bool hasIdField() const { return m_hasId; }
  const CodecContext& context() const { return m_context; }

  // Building the table: a key other than the style's, or a reader/writer of the field's own.
  template <class M>
  void renameKey(M R::*member, QString key) {
    fieldOf(member).m_key = std::move(key);
  }
  template <class M>
  void customize(M R::*member,
                 std::type_identity_t<std::function<void(FieldCodec<Unwrapped<M>>&)>> change) {
    change(fieldOf(member).codec());
  }

  template <class M>
  const QString& keyOf(M R::*member) const {
    return fieldOf(member).key();
  }
  // A value of the field in its stored form (as `toJson` writes it).
  template <class M>
  Value encode(M R::*member, const M& value) const {
    return fieldOf(member).encode(value, m_context);
  }

  R fromJson(const MapValue& json) const {
    R record{};
    for (const auto& field : m_fields) field->read(record, json, m_context);
    return record;
  }
  MapValue toJson(const R& record) const {
    MapValue json;
    json.reserve(m_fields.size());
    for (const auto& field : m_fields)
      json.appendNew(field->key(), field->write(record, m_context));
    return json;
  }
  size_t hash(const R& record, size_t seed) const {
    seed = qHash(m_name, seed);
    for (const auto& field : m_fields) seed = field->hash(record, seed);
    return seed;
  }
  QString toString(const R& record) const {
    QStringList parts;
    parts.reserve(m_fields.size());
    for (const auto& field : m_fields)
      parts.append(field->name() + QStringLiteral(": ") + field->debug(record));
    return m_name + QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
  }

 private:
  template <class M>
  const Field<R, M>& fieldOf(M R::*member) const {
    for (const auto& field : m_fields) {
      if (auto* typed = dynamic_cast<const Field<R, M>*>(field.get());
          typed && typed->member() == member)
        return *typed;
    }
    throw std::logic_error("the field is not in the record's table");
  }
  template <class M>
  Field<R, M>& fieldOf(M R::*member) {
    return const_cast<Field<R, M>&>(std::as_const(*this).fieldOf(member));
  }

  QString m_name;
  Fields m_fields;
  CodecContext m_context;
  bool m_hasId = false;
};

}  // namespace mrv::models

// ---- Describing a record ----
//
// A record is a struct whose fields come from one list, FIELDS(X), with one row per field in
// declaration order: X(Type, name, Mode, default...). Mode is Required, Defaulted or Optional (an
// optional field's Type is std::optional<...>); the default is the member's initial value (empty
// for none), which is also what a defaulted field reads as when its key is absent or null.
//
//   #define MRV_SAMPLE_FIELDS(X) X(std::optional<QString>, id, Optional, ) X(QString, title,
//   Required, )
//                                X(qint64, count, Defaulted, 1)   (one row a line, joined by
//                                backslashes)
//   struct Sample {
//     MRV_RECORD(Sample, MRV_SAMPLE_FIELDS)
//   };
//
// and in the source file MRV_DEFINE_RECORD(Sample) plus the schema() definition built with
// MRV_FIELD_TABLE(Sample, MRV_SAMPLE_FIELDS).

#define MRV_RECORD_MEMBER_(Type, name, mode, ...) Type name{__VA_ARGS__};
#define MRV_RECORD_CHANGE_(Type, name, mode, ...) ::mrv::models::Opt<Type> name;
#define MRV_RECORD_APPLY_(Type, name, mode, ...) \
  if (changes.name.isPresent()) copy.name = changes.name.value();
#define MRV_RECORD_ROW_(Type, name, mode, ...) \
  ::mrv::models::detail::makeField<::mrv::models::FieldMode::mode>(#name, &RecordType_::name),

// The fields and the record operations: fromJson, toJson, toString, schema.
#define MRV_RECORD(R, FIELDS)                                      \
  FIELDS(MRV_RECORD_MEMBER_)                                       \
  static const ::mrv::models::RecordSchema<R>& schema();           \
  static R fromJson(const ::mrv::platform::store::MapValue& json); \
  ::mrv::platform::store::MapValue toJson() const;                 \
  QString toString() const;

// `copyWith`: a copy with the given fields replaced, e.g. `p.copyWith({.username = "Ann",
// .birthday = std::nullopt})`; a field left out keeps its value.
#define MRV_RECORD_COPY(R, FIELDS)           \
  struct Changes {                           \
    FIELDS(MRV_RECORD_CHANGE_)               \
  };                                         \
  R copyWith(const Changes& changes) const { \
    R copy = *this;                          \
    FIELDS(MRV_RECORD_APPLY_)                \
    return copy;                             \
  }

// Value equality over every field and a hash that agrees with it.
#define MRV_RECORD_VALUE_EQUALITY(R)                      \
  friend bool operator==(const R&, const R&) = default;   \
  friend size_t qHash(const R& record, size_t seed = 0) { \
    return R::schema().hash(record, seed);                \
  }

// The field table, for the schema() definition.
#define MRV_FIELD_TABLE(R, FIELDS)                                          \
  [] {                                                                      \
    using RecordType_ = R;                                                  \
    return ::mrv::models::RecordSchema<R>::Fields{FIELDS(MRV_RECORD_ROW_)}; \
  }()

#define MRV_DEFINE_RECORD(R)                                    \
  R R::fromJson(const ::mrv::platform::store::MapValue& json) { \
    return schema().fromJson(json);                             \
  }                                                             \
  ::mrv::platform::store::MapValue R::toJson() const {          \
    return schema().toJson(*this);                              \
  }                                                             \
  QString R::toString() const {                                 \
    return schema().toString(*this);                            \
  }
