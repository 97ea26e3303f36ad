#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QQmlParserStatus>

#include "app/pages/page_controller.h"
#include "app/pages/video_splash/video_splash_logic.h"

namespace mrv {

// Gives VideoSplashPage its own controller: a new VideoSplashLogic, registered in the service
// registry once the page is complete (which starts it) and removed (which closes it) when the
// page goes.
class VideoSplashRegistration : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(mrv::VideoSplashLogic* logic READ logic NOTIFY logicChanged)

 public:
  explicit VideoSplashRegistration(QObject* parent = nullptr);
  ~VideoSplashRegistration() override;

  VideoSplashLogic* logic() const { return m_controller.logic(); }

  void classBegin() override {}
  void componentComplete() override;

 signals:
  void logicChanged();

 private:
  PageController<VideoSplashLogic> m_controller;
};

}  // namespace mrv
