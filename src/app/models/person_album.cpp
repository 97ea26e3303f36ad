// The album rules of a member: which photo URLs the screens show, from the current photos, the
// alternative albums and the album in use. Pure functions of one record.
#include <algorithm>

#include "app/models/person.h"

namespace mrv::models {
namespace {

constexpr int kSlots = 6;
constexpr int kPickerAlbums = 5;

// An album index clamped to the albums there are (at least one).
qsizetype clampedIndex(qint64 index, qsizetype count) {
  // The inner max keeps the upper bound at 0 for an empty list, since std::clamp needs low <=
  // high. With 3 albums, index 7 becomes 2 and -1 becomes 0. For no albums the result is still 0,
  // so callers check for emptiness or pad the list before indexing.
  return static_cast<qsizetype>(std::clamp<qint64>(index, 0, std::max<qsizetype>(count, 1) - 1));
}

bool anyUsable(const QStringList& texts) {
  return std::any_of(texts.begin(), texts.end(), Person::isUsablePhotoUrl);
}

}  // namespace

// Ignores surrounding blanks but does not remove them from the caller's text, so callers that keep
// the URL trim it themselves.
bool Person::isUsablePhotoUrl(const QString& text) {
  const QString trimmed = text.trimmed();
  return !trimmed.isEmpty() &&
         (trimmed.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive) ||
          trimmed.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive));
}

QStringList Person::photosAsSixSlots(const QStringList& photos) {
  // Entries past the sixth are cut and shorter lists are padded with "", so callers can index all
  // six slots without checking the size.
  QStringList six = photos.mid(0, kSlots);
  while (six.size() < kSlots) six.append(QString());
  return six;
}

bool Person::schemeHasUsablePhoto(const QStringList& album) {
  return anyUsable(album);
}

QStringList Person::mergePhotosOverSchemeSlots(const QStringList& photos,
                                               const QStringList& schemeSlots) {
  const QStringList current = photosAsSixSlots(photos);
  const QStringList album = photosAsSixSlots(schemeSlots);
  QStringList merged;
  merged.reserve(kSlots);
  for (int i = 0; i < kSlots; ++i) {
    const QString photo = current[i].trimmed();
    const QString slot = album[i].trimmed();
    // Positions are kept: usable photos in slots 0 and 2 over an album filled in slots 0 and 1
    // give photo, album, photo, then three empty slots.
    merged.append(isUsablePhotoUrl(photo) ? photo : isUsablePhotoUrl(slot) ? slot : QString());
  }
  return merged;
}

QStringList Person::rawActiveSchemeSlots() const {
  // Without albums the photos act as their own album, so merging them over it just cleans them.
  if (photoSchemes.isEmpty()) return photosAsSixSlots(photos);
  return photosAsSixSlots(photoSchemes[clampedIndex(activePhotoSchemeIndex, photoSchemes.size())]);
}

QStringList Person::activePhotoScheme() const {
  return mergePhotosOverSchemeSlots(photos, rawActiveSchemeSlots());
}

QString Person::resolvedPhotoUrlForSlot(int slot) const {
  if (slot < 0 || slot >= kSlots) return {};
  const QString text = activePhotoScheme()[slot].trimmed();
  return isUsablePhotoUrl(text) ? text : QString();
}

// Flattens the album in use into a list without gaps or repeats. The Telegram photo is added last,
// so photoUrl returns it only when no slot has a usable photo.
QStringList Person::resolvedProfilePhotoUrls() const {
  QStringList urls;
  auto add = [&urls](const QString& text) {
    const QString trimmed = text.trimmed();
    if (isUsablePhotoUrl(trimmed) && !urls.contains(trimmed)) urls.append(trimmed);
  };
  const QStringList active = activePhotoScheme();
  for (const QString& slot : active) add(slot);
  if (telegramPhotoUrl) add(*telegramPhotoUrl);
  return urls;
}

QString Person::photoUrl() const {
  const QStringList urls = resolvedProfilePhotoUrls();
  return urls.isEmpty() ? QString() : urls.first();
}

bool Person::hasUsableProfilePhotos() const {
  return !resolvedProfilePhotoUrls().isEmpty();
}

bool Person::hasCompletedPhotoOnboarding() const {
  // Looks further than the photos on show: a usable URL in an album not in use, or past the sixth
  // photo, also counts.
  return hasUsableProfilePhotos() || anyUsable(photos) ||
         std::any_of(photoSchemes.begin(), photoSchemes.end(), schemeHasUsablePhoto) ||
         (telegramPhotoUrl && isUsablePhotoUrl(*telegramPhotoUrl));
}

QList<QStringList> Person::resolvedPhotoSchemes() const {
  QList<QStringList> albums = photoSchemes;
  while (albums.size() < kPickerAlbums) albums.append(QStringList(kSlots, QString()));
  const bool photosUsable = anyUsable(photos);
  // Has to follow the padding, which ensures that albums[0] exists. A first album without usable
  // photos is filled from the current photos even when another album is in use.
  if (photosUsable && !schemeHasUsablePhoto(albums[0])) albums[0] = photosAsSixSlots(photos);
  const qsizetype active = clampedIndex(activePhotoSchemeIndex, albums.size());
  for (qsizetype i = 0; i < albums.size(); ++i) {
    // Only the album in use is merged with the photos and cleaned. The others are just fitted to
    // six slots and may still hold unusable text.
    albums[i] = photosUsable && i == active ? mergePhotosOverSchemeSlots(photos, albums[i])
                                            : photosAsSixSlots(albums[i]);
  }
  return albums.mid(0, kPickerAlbums);
}

QStringList Person::activePhotoSchemeOriginals() const {
  if (photoSchemeOriginals.isEmpty()) return photosAsSixSlots(photoOriginals);
  // Clamped against the originals' own count, which may be smaller than the number of albums.
  return photosAsSixSlots(
      photoSchemeOriginals[clampedIndex(activePhotoSchemeIndex, photoSchemeOriginals.size())]);
}

QStringList Person::profileHeroBackgroundPhotoUrls() const {
  // The active album's slots are already trimmed usable URLs or "".
  const QStringList active = activePhotoScheme();
  const QStringList originals = activePhotoSchemeOriginals();
  QStringList urls;
  for (int slot = 1; slot < kSlots; ++slot) {  // the cover is the avatar, never a background
    QString url = active[slot];
    // The original fills in for its own slot only. Active "a", "", "c" with usable originals "A",
    // "B", "C" gives "B", "c": slot 0 is skipped and empty slots leave no gap.
    if (url.isEmpty()) {
      const QString original = originals[slot].trimmed();
      if (isUsablePhotoUrl(original)) url = original;
    }
    if (!url.isEmpty()) urls.append(url);
  }
  return urls;
}

}  // namespace mrv::models
