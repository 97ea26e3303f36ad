#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QQmlParserStatus>
#include <memory>

#include "venue_group_info_logic.h"

namespace mrv {

// Gives VenueGroupInfoPage its controller for the route's venue and room, on the app's store and
// signed-in member; the controller goes with the page.
class VenueGroupInfoRegistration : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(QString presenceId MEMBER m_presenceId)
  Q_PROPERTY(QString roomId MEMBER m_roomId)
  Q_PROPERTY(mrv::VenueGroupInfoLogic* logic READ logic NOTIFY logicChanged)

 public:
  explicit VenueGroupInfoRegistration(QObject* parent = nullptr) : QObject(parent) {}

  VenueGroupInfoLogic* logic() const { return m_logic.get(); }
  void classBegin() override {}
  void componentComplete() override;

 signals:
  void logicChanged();

 private:
  QString m_presenceId;
  QString m_roomId;
  std::unique_ptr<VenueGroupInfoLogic> m_logic;
};

}  // namespace mrv
