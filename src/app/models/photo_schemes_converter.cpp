/*
 * Converts a member's alternative albums between their stored value and lists of photo texts.
 * Reading accepts both stored shapes and passes each inner album through one helper, which throws
 * on a non-list; writing produces the map shape alone.
 */
#include "app/models/photo_schemes_converter.h"

#include "app/models/record/codec.h"

namespace mrv::models {
namespace {

constexpr int kStoredAlbums = 5;
constexpr int kSchemeSlots = 6;

QStringList albumOf(const Value& value) {
  if (!value.isArray())
    throw read_error::typeMismatch(storedTypeName(value), QStringLiteral("List<dynamic>"));
  QStringList album;
  album.reserve(value.toArray().size());
  for (const Value& item : value.toArray())
    album.append(debugTextOf(item));  // a null item is the text "null"
  return album;
}

}  // namespace

QList<QStringList> PhotoSchemesConverter::fromJson(const Value& stored) {
  QList<QStringList> albums;
  if (stored.isArray()) {
    for (const Value& album : stored.toArray()) albums.append(albumOf(album));
  } else if (stored.isMap()) {
    for (int i = 0; i < kStoredAlbums; ++i) {
      // A key present with a null value still reaches albumOf and throws; only an absent key gets
      // the empty slots.
      const Value* album = stored.toMap().find(QString::number(i));
      albums.append(album ? albumOf(*album) : QStringList(kSchemeSlots, QString()));
    }
  }
  return albums;
}

MapValue PhotoSchemesConverter::toJson(const QList<QStringList>& albums) {
  MapValue map;
  // With fewer than five albums the later keys are left out, so two albums written come back from
  // fromJson as five.
  for (int i = 0; i < albums.size() && i < kStoredAlbums; ++i)
    map.appendNew(QString::number(i), Value(albums[i]));
  return map;
}

}  // namespace mrv::models
