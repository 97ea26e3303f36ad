#include "app/pages/video_splash/video_splash_registration.h"

#include <QJSEngine>
#include <memory>

#include "app/pages/video_splash/video_splash_logic.h"
#include "engine/service_registry.h"

namespace mrv {

VideoSplashRegistration::VideoSplashRegistration(QObject* parent) : QObject(parent) {}

VideoSplashRegistration::~VideoSplashRegistration() {
  // Only the controller this page made, and only while it is still the registered one.
  ServiceRegistry& registry = ServiceRegistry::instance();
  if (m_owned && m_logic && registry.tryFind<VideoSplashLogic>() == m_logic.data()) {
    registry.remove<VideoSplashLogic>();
  }
}

void VideoSplashRegistration::componentComplete() {
  auto made = std::make_shared<VideoSplashLogic>();
  VideoSplashLogic& logic = ServiceRegistry::instance().put(made);
  QJSEngine::setObjectOwnership(&logic, QJSEngine::CppOwnership);
  m_owned = &logic == made.get();
  m_logic = &logic;
  emit logicChanged();
}

}  // namespace mrv
