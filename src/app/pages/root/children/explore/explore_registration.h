#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QQmlParserStatus>

#include "app/pages/page_controller.h"
#include "explore_logic.h"

namespace mrv {

// Gives ExplorePage its controller: a new ExploreLogic registered in the service registry
// once the page is complete (which starts it) unless one is registered already, and removed
// (which closes it) when the page that made it goes.
class ExploreRegistration : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(mrv::ExploreLogic* logic READ logic NOTIFY logicChanged)

 public:
  explicit ExploreRegistration(QObject* parent = nullptr);
  ~ExploreRegistration() override;

  ExploreLogic* logic() const { return m_controller.logic(); }

  void classBegin() override {}
  void componentComplete() override;

 signals:
  void logicChanged();

 private:
  PageController<ExploreLogic> m_controller;
};

}  // namespace mrv
