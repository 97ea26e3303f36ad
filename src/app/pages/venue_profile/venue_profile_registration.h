#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QQmlParserStatus>
#include <memory>

#include "venue_profile_logic.h"

namespace mrv {

// Gives VenueProfilePage its controller for the route's venue, with the app's store, callable
// functions, followed-venues service and signed-in member; the controller goes with the page.
class VenueProfileRegistration : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(QString presenceId MEMBER m_presenceId)
  Q_PROPERTY(mrv::VenueProfileLogic* logic READ logic NOTIFY logicChanged)

 public:
  explicit VenueProfileRegistration(QObject* parent = nullptr) : QObject(parent) {}

  VenueProfileLogic* logic() const { return m_logic.get(); }
  void classBegin() override {}
  void componentComplete() override;

 signals:
  void logicChanged();

 private:
  QString m_presenceId;
  std::unique_ptr<VenueProfileLogic> m_logic;
};

}  // namespace mrv
