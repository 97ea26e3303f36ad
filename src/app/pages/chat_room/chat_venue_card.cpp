/*
 * Keeps the fields of a venue card in step with one venue id. Setting a new id clears the card,
 * fills it from VenueCache if there is an entry, then watches the venue; each of these updates
 * goes through show(), which rewrites the fields together and signals once.
 */
#include "chat_venue_card.h"

#include "app/models/venue.h"
#include "app/services/venue_cache.h"

namespace mrv {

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
  // Ends the previous venue's watch before the card is refilled for the new id.
  m_live.cancel();
  show(nullptr);
  if (trimmed.isEmpty()) return;
  const auto fromCache = [this] {
    const std::optional<models::Venue> cached = VenueCache::get(m_venueId);
    show(cached ? &*cached : nullptr);
  };
  fromCache();
  m_live = VenueCache::watch(
      trimmed,
      [this, fromCache](const models::Venue* venue) {
        if (venue) {
          show(venue);
        } else {
          fromCache();
        }
      },
      fromCache);
}

void ChatVenueCard::show(const models::Venue* venue) {
  m_known = venue != nullptr;
  // The id comes last, so a known venue still has a title when both names are blank.
  m_title = venue ? firstNonBlank({venue->displayName, venue->legalEntityName, m_venueId}) : "";
  m_subtitle =
      venue ? firstNonBlank({venue->address, venue->headquarters, venue->country}) : QString();
  m_logoUrl = venue ? venue->logoUrl.trimmed() : QString();
  m_backdropUrl = venue && !venue->galleryUrls.isEmpty() ? venue->galleryUrls.first() : QString();
  emit changed();
}

}  // namespace mrv
