#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "app/models/venue.h"
#include "engine/subscription.h"

namespace mrv {

// The process-wide memory of venues by id: the last record read of each, kept for the run and
// never emptied. Also starts the image warm-up of the pictures that venue rows and the first
// hero slide show, each URL at most once per run.
class VenueCache {
 public:
  // Loads one image into the image cache without waiting for it; failures are its own to log.
  using ImageWarmer = std::function<void(const QString& url)>;

  // A record whose trimmed id is empty is ignored; a later record for an id replaces the earlier.
  static void put(const models::Venue& venue);
  static models::Venue putFromMap(const QString& id, const platform::store::MapValue& data);
  static std::optional<models::Venue> get(const QString& id);
  // Follows one venue's document: `onVenue` gets each record read (kept here as well), or null
  // while the venue has no document or one that cannot be read; a failing stream calls `onError`.
  static Subscription watch(const QString& id, std::function<void(const models::Venue*)> onVenue,
                            std::function<void()> onError = {});

  // The gallery normalised without empties and repeats; else the logo alone, when there is one.
  static QStringList heroUrls(const models::Venue& venue);
  // Warms the logo and the first hero picture (each URL once per run, even when it failed).
  static void warmImages(const models::Venue& venue);

  // Where warm-ups go; until one is set, URLs are only marked as warmed.
  static void setImageWarmer(ImageWarmer warmer);
};

}  // namespace mrv
