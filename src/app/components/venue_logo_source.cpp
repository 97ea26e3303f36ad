#include "venue_logo_source.h"

#include "app/models/record/global_references.h"
#include "app/models/venue.h"
#include "platform/store/document_store.h"

namespace mrv {

void VenueLogoSource::setVenueId(const QString& id) {
  const QString trimmed = id.trimmed();
  if (trimmed == m_venueId) return;
  m_venueId = trimmed;
  emit venueIdChanged();
  m_live.cancel();
  show({});
  if (trimmed.isEmpty()) return;
  m_live = models::globalDocumentStore()
               ->doc(QLatin1String(models::Venue::kCollectionPath) + QLatin1Char('/') + trimmed)
               .snapshots(
                   [this](const platform::store::DocumentSnapshot& snapshot) {
                     try {
                       show(models::Venue::fromMap(snapshot.id(), snapshot.data()).logoUrl);
                     } catch (const std::exception&) {
                       // A venue that cannot be read shows the store symbol.
                       show({});
                     }
                   },
                   // The store symbol stays; the next snapshot, if any, brings the logo.
                   [](const Error&) {});
}

void VenueLogoSource::show(const QString& url) {
  if (url == m_logoUrl) return;
  m_logoUrl = url;
  emit logoUrlChanged();
}

}  // namespace mrv
