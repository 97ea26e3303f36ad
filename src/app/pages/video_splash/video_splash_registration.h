#pragma once

#include <QtQml/qqmlregistration.h>

#include "app/pages/page_logic_registration.h"
#include "app/pages/video_splash/video_splash_logic.h"

namespace mrv {

// Gives VideoSplashPage its controller, registered in the service registry for as long as the
// page that made it is open.
class VideoSplashRegistration : public PageLogicRegistrationOf<VideoSplashLogic> {
  Q_OBJECT
  QML_ELEMENT

 public:
  using PageLogicRegistrationOf::PageLogicRegistrationOf;
};

}  // namespace mrv
