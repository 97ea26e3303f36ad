#include "app/services/chat_link_preview_service.h"

#include <QDebug>

#include "platform/prefs/preferences.h"

namespace mrv {

std::optional<bool>& ChatLinkPreviewService::held() {
  static std::optional<bool> value;
  return value;
}

bool ChatLinkPreviewService::previewsEnabled(
    const std::shared_ptr<platform::Preferences>& preferences) {
  if (held()) return *held();
  const bool enabled =
      preferences ? preferences->getBool(QString::fromLatin1(kPreferenceKey)).value_or(true) : true;
  held() = enabled;
  return enabled;
}

void ChatLinkPreviewService::setPreviewsEnabled(
    const std::shared_ptr<platform::Preferences>& preferences, bool enabled) {
  held() = enabled;
  if (preferences && !preferences->setBool(QString::fromLatin1(kPreferenceKey), enabled))
    qDebug().noquote() << "chatLinkPreviewsEnabled could not be kept";
}

void ChatLinkPreviewService::resetForTest() {
  held().reset();
}

}  // namespace mrv
