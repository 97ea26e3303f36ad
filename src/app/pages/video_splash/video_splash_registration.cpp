/*
 * Registers the page's controller once QML has completed the component, then announces it;
 * destruction releases it.
 */
#include "app/pages/video_splash/video_splash_registration.h"

namespace mrv {

VideoSplashRegistration::VideoSplashRegistration(QObject* parent) : QObject(parent) {}

VideoSplashRegistration::~VideoSplashRegistration() {
  m_controller.release();
}

void VideoSplashRegistration::componentComplete() {
  m_controller.registerNew();
  emit logicChanged();
}

}  // namespace mrv
