/*
 * Keeps venue records in one process-wide table keyed by trimmed id, and picks which of their
 * pictures to warm. Records enter through put; watch sends each snapshot that has data through
 * putFromMap, and so into the table, before its listener hears of it. The tables have no lock, so
 * calls have to stay on one thread.
 */
#include "app/services/venue_cache.h"

#include <QDebug>
#include <QHash>
#include <QSet>

#include "app/models/record/global_references.h"
#include "platform/store/document_store.h"

namespace mrv {
namespace {

struct Tables {
  QHash<QString, models::Venue> liteById;
  QSet<QString> warmed;
  VenueCache::ImageWarmer warmer;
};

Tables& tables() {
  static Tables instance;
  return instance;
}

}  // namespace

void VenueCache::put(const models::Venue& venue) {
  const QString id = venue.id.trimmed();
  if (id.isEmpty()) return;
  tables().liteById.insert(id, venue);
}

models::Venue VenueCache::putFromMap(const QString& id, const platform::store::MapValue& data) {
  models::Venue venue = models::Venue::fromMap(id, data);
  put(venue);
  return venue;
}

// The pointer handed to onVenue refers to a local of the snapshot handler, so a listener that
// needs the venue later must copy it. A missing or unreadable document leaves the earlier record
// in the table: get can still return a venue after onVenue received null.
Subscription VenueCache::watch(const QString& id, std::function<void(const models::Venue*)> onVenue,
                               std::function<void()> onError) {
  const QString trimmed = id.trimmed();
  return models::globalDocumentStore()
      ->doc(QLatin1String(models::Venue::kCollectionPath) + QLatin1Char('/') + trimmed)
      .snapshots(
          [trimmed, onVenue](const platform::store::DocumentSnapshot& snapshot) {
            std::optional<models::Venue> venue;
            if (snapshot.exists() && !snapshot.data().isEmpty()) {
              try {
                venue = putFromMap(trimmed, snapshot.data());
              } catch (const std::exception&) {
                // Read as no venue.
              }
            }
            onVenue(venue ? &*venue : nullptr);
          },
          [onError](const Error&) {
            if (onError) onError();
          });
}

std::optional<models::Venue> VenueCache::get(const QString& id) {
  const auto found = tables().liteById.constFind(id.trimmed());
  if (found == tables().liteById.cend()) return std::nullopt;
  return *found;
}

QStringList VenueCache::heroUrls(const models::Venue& venue) {
  QStringList urls;
  for (const QString& url : venue.galleryUrls) {
    // Repeats are judged after normalising, so two spellings that normalise to the same URL yield
    // one slide.
    const QString normalized = models::Venue::normalizeMediaUrl(url);
    if (!normalized.isEmpty() && !urls.contains(normalized)) urls.append(normalized);
  }
  if (urls.isEmpty() && !venue.displayLogoUrl().isEmpty()) urls.append(venue.displayLogoUrl());
  return urls;
}

void VenueCache::warmImages(const models::Venue& venue) {
  QStringList candidates;
  if (!venue.displayLogoUrl().isEmpty()) candidates.append(venue.displayLogoUrl());
  const QStringList hero = heroUrls(venue);
  if (!hero.isEmpty()) candidates.append(hero.first());
  // With an empty gallery the hero falls back to the logo, so both candidates are the same URL;
  // the mark set on the first pass makes the second skip it.
  for (const QString& url : candidates) {
    if (url.isEmpty() || tables().warmed.contains(url)) continue;
    tables().warmed.insert(url);
    if (!tables().warmer) continue;
    try {
      tables().warmer(url);
    } catch (const std::exception& error) {
      qWarning().noquote() << "CommercialPresenceCache warm fail: " << error.what();
    }
  }
}

void VenueCache::setImageWarmer(ImageWarmer warmer) {
  tables().warmer = std::move(warmer);
}

}  // namespace mrv
