#include "chat_venue_card.h"

#include "app/models/record/global_references.h"
#include "app/models/venue.h"
#include "app/services/venue_cache.h"
#include "platform/store/document_store.h"

namespace mrv {

using platform::store::DocumentSnapshot;

namespace {

QString firstNonBlank(std::initializer_list<QString> texts) {
  for (const QString& text : texts) {
    if (!text.trimmed().isEmpty()) return text.trimmed();
  }
  return {};
}

}  // namespace

ChatVenueCard::ChatVenueCard(QObject* parent) : QObject(parent) {}

void ChatVenueCard::setVenueId(const QString& id) {
  const QString trimmed = id.trimmed();
  if (trimmed == m_venueId) return;
  m_venueId = trimmed;
  emit venueIdChanged();
  m_live.cancel();
  show(nullptr);
  if (trimmed.isEmpty()) return;
  const auto fromCache = [this] {
    const std::optional<models::Venue> cached = VenueCache::get(m_venueId);
    show(cached ? &*cached : nullptr);
  };
  fromCache();
  m_live = models::globalDocumentStore()
               ->doc(QLatin1String(models::Venue::kCollectionPath) + QLatin1Char('/') + trimmed)
               .snapshots(
                   [this, fromCache](const DocumentSnapshot& s) {
                     if (!s.exists() || s.data().isEmpty()) {
                       fromCache();
                       return;
                     }
                     const models::Venue venue = VenueCache::putFromMap(m_venueId, s.data());
                     show(&venue);
                   },
                   [fromCache](const Error&) { fromCache(); });
}

void ChatVenueCard::show(const models::Venue* venue) {
  m_known = venue != nullptr;
  m_title = venue ? firstNonBlank({venue->displayName, venue->legalEntityName, m_venueId}) : "";
  m_subtitle =
      venue ? firstNonBlank({venue->address, venue->headquarters, venue->country}) : QString();
  m_logoUrl = venue ? venue->logoUrl.trimmed() : QString();
  m_backdropUrl = venue && !venue->galleryUrls.isEmpty() ? venue->galleryUrls.first() : QString();
  emit changed();
}

}  // namespace mrv
