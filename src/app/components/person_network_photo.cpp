#include "app/components/person_network_photo.h"

#include <QPointer>

#include "app/services/person_photo_cache.h"
#include "app/utils/frame_callbacks.h"
#include "engine/async.h"

namespace mrv {

void PersonNetworkPhotoState::setPhotoUrl(const QString& url) {
  if (url == m_photoUrl) return;
  m_photoUrl = url;
  emit photoUrlChanged();
  warmIfNeeded();
}

void PersonNetworkPhotoState::setShown(bool shown) {
  if (shown == m_shown) return;
  m_shown = shown;
  emit shownChanged();
  warmIfNeeded();
}

QColor PersonNetworkPhotoState::placeholderColor() const {
  return personPhotoPlaceholderColor(trimmedUrl());
}

void PersonNetworkPhotoState::warmIfNeeded() {
  const QString url = trimmedUrl();
  if (!m_shown || url.isEmpty() || url == m_lastWarmed) return;
  m_lastWarmed = url;
  // A row scrolled away or a page hidden within the frame has no use for the photo.
  runAtNextFrameStart([self = QPointer<PersonNetworkPhotoState>(this), url] {
    if (!self) return;
    if (self->m_shown) {
      spawn(PersonPhotoCache::warmUrl(url), QStringLiteral("PersonNetworkPhoto.warm"));
    } else if (self->m_lastWarmed == url) {
      self->m_lastWarmed.clear();  // warmed when it shows again
    }
  });
}

}  // namespace mrv
