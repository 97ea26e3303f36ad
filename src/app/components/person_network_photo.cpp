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

QColor PersonNetworkPhotoState::placeholderColor() const {
  return personPhotoPlaceholderColor(trimmedUrl());
}

void PersonNetworkPhotoState::warmIfNeeded() {
  const QString url = trimmedUrl();
  if (url.isEmpty() || url == m_lastWarmed) return;
  m_lastWarmed = url;
  runAtNextFrameStart([self = QPointer<PersonNetworkPhotoState>(this), url] {
    if (self) spawn(PersonPhotoCache::warmUrl(url), QStringLiteral("PersonNetworkPhoto.warm"));
  });
}

}  // namespace mrv
