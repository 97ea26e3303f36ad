#include "venue_logo_source.h"

#include "app/services/venue_cache.h"

namespace mrv {

void VenueLogoSource::setVenueId(const QString& id) {
  const QString trimmed = id.trimmed();
  if (trimmed == m_venueId) return;
  m_venueId = trimmed;
  emit venueIdChanged();
  m_live.cancel();
  show({});
  if (trimmed.isEmpty()) return;
  // On a failing stream the logo shown stays; the next snapshot, if any, brings the new one.
  m_live = VenueCache::watch(
      trimmed, [this](const models::Venue* venue) { show(venue ? venue->logoUrl : QString()); });
}

void VenueLogoSource::show(const QString& url) {
  if (url == m_logoUrl) return;
  m_logoUrl = url;
  emit logoUrlChanged();
}

}  // namespace mrv
