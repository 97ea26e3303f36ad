/*
 * Turns stored member documents into records, tolerating older shapes of the data, and works out
 * which stored keys differ between two records. The schema replaces the standard codecs of a few
 * fields: photos are gathered from several keys of the document, roles fall back to a plain user,
 * and both lists of albums go through one converter. Helpers at the top pick and place the cover
 * photo for the album reader.
 */
#include "app/models/person.h"

#include "app/models/photo_schemes_converter.h"
#include "app/models/record/global_references.h"

namespace mrv::models {
namespace {

bool isBlank(const QString& text) {
  return text.trimmed().isEmpty();
}

// A stored value as text, the way the album readers take it: null as "".
QString textOf(const Value& value) {
  return value.isNull() ? QString() : debugTextOf(value);
}

// The first top-level profile photo key holding a text that is not blank, trimmed.
std::optional<QString> topLevelPhoto(const MapValue& document) {
  // The order is the priority: a blank "avatar_url" is passed over and a filled "photoUrl" is used
  // if the keys between them hold nothing either.
  for (const char* key : {"avatar_url", "photo_url", "avatarUrl", "photoUrl"}) {
    const Value value = document.value(QLatin1String(key));
    if (value.isString() && !isBlank(value.toString())) return value.toString().trimmed();
  }
  return std::nullopt;
}

// `cover` first, then the other photos trimmed, without blanks and without the cover.
QStringList withCover(const QString& cover, const QStringList& photos) {
  QStringList result{cover};
  for (const QString& p : photos) {
    const QString trimmed = p.trimmed();
    // Only repeats of the cover are dropped; other duplicates stay. Cover "b" with "a", " b ", "c"
    // gives "b", "a", "c".
    if (!trimmed.isEmpty() && trimmed != cover) result.append(trimmed);
  }
  return result;
}

}  // namespace

QString enumLabel(InternalRole role) {
  // Indexed by the enum's numeric value, so the labels must keep the order of InternalRole, and a
  // new role needs its label at the same position.
  static const char* const kLabels[] = {"User",      "Investor", "Content Creator", "Support",
                                        "Moderator", "Admin",    "Super Admin",     "Tester"};
  return QString::fromLatin1(kLabels[static_cast<int>(role)]);
}

InternalRole internalRoleFromJson(const Value& stored) {
  if (stored.isNull()) return InternalRole::user;
  const QString text = debugTextOf(stored).trimmed();
  if (text == QStringLiteral("tester") || text == QStringLiteral("测试员"))
    return InternalRole::tester;
  // The position in the descriptor is cast straight to the role, so an unknown name has to be
  // caught as a negative index first.
  const int index = enumDescriptor(InternalRole{}).indexOf(text);
  return index < 0 ? InternalRole::user : static_cast<InternalRole>(index);
}

QStringList Person::readPhotos(const MapValue& document) {
  const Value photos = document.value(QStringLiteral("photos"));
  QStringList stored;
  if (photos.isArray()) {
    for (const Value& element : photos.toArray()) stored.append(textOf(element));
  }
  const std::optional<QString> top = topLevelPhoto(document);
  // One non-blank entry is enough for "photos" to count as the current album. It also means
  // `stored` is not empty, which first() below relies on.
  if (std::any_of(stored.begin(), stored.end(), [](const QString& p) { return !isBlank(p); })) {
    // Returned exactly as stored, blanks included, so each photo keeps its slot. The withCover
    // path instead closes gaps: top photo "a" over "", "b" gives "a", "b".
    if (!top || stored.first().trimmed() == *top) return stored;
    return withCover(*top, stored);
  }
  // No current album: the legacy "album" list, with the top-level photo as its cover.
  QStringList album;
  const Value legacy = document.value(QStringLiteral("album"));
  if (legacy.isArray()) {
    for (const Value& element : legacy.toArray()) {
      const QString trimmed = textOf(element).trimmed();
      if (!trimmed.isEmpty()) album.append(trimmed);
    }
  }
  return top ? withCover(*top, album) : album;
}

const RecordSchema<Person>& Person::schema() {
  static const RecordSchema<Person> schema = [] {
    RecordSchema<Person> s(QStringLiteral("Person"), MRV_FIELD_TABLE(Person, MRV_PERSON_FIELDS));
    s.customize(&Person::photos, [](FieldCodec<QStringList>& codec) {
      // Reads from the document rather than from one value, because the cover and the legacy album
      // live under other keys.
      codec.readDocument = [](const MapValue& document, const CodecContext&) {
        return readPhotos(document);
      };
    });
    s.customize(&Person::internalRole, [](FieldCodec<InternalRole>& codec) {
      codec.read = [](const Value& value, const CodecContext&) {
        return internalRoleFromJson(value);
      };
    });
    for (auto member : {&Person::photoSchemes, &Person::photoSchemeOriginals}) {
      s.customize(member, [](FieldCodec<QList<QStringList>>& codec) {
        codec.read = [](const Value& value, const CodecContext&) {
          return PhotoSchemesConverter::fromJson(value);
        };
        codec.write = [](const QList<QStringList>& albums, const CodecContext&) {
          return Value(PhotoSchemesConverter::toJson(albums));
        };
      });
    }
    return s;
  }();
  return schema;
}
MRV_DEFINE_RECORD(Person)
MRV_DEFINE_RECORD_UPDATE(Person, MRV_PERSON_UPDATE)

QList<store::FieldPath> Person::changedKeys(const Person& after) const {
  // Compares the stored forms, not the members, so the result is in the keys the store uses. From
  // {a: 1, b: 2} to {a: 1, c: 3} it lists c, then b.
  const MapValue old = toJson();
  const MapValue next = after.toJson();
  QList<store::FieldPath> changed;
  for (const auto& [name, value] : next) {
    // The contains check keeps a newly added key whose value is null from passing as unchanged.
    if (!old.contains(name) || old.value(name) != value) changed.append(store::FieldPath(name));
  }
  for (const auto& [name, value] : old) {
    Q_UNUSED(value);
    if (!next.contains(name)) changed.append(store::FieldPath(name));
  }
  return changed;
}

Person Person::copyWithSettings(const UserSettings::Changes& changes) const {
  Person copy = *this;
  copy.settings = settings.copyWith(changes);
  return copy;
}

PersonCollectionReference personsRef() {
  return globalCollection<Person>();
}

}  // namespace mrv::models
