#pragma once

#include <QtQml/qqmlregistration.h>
#include <QJSEngine>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <memory>

#include "app/pages/page_controller.h"

namespace mrv {

// Gives a page its controller for as long as the page is open: a registered one is reused,
// otherwise a new one is put into the service registry once the page is complete (which starts
// it) and removed (which closes it) when the page goes. A page declares the registration of its
// controller type (`EmailAuthRegistration { id: registration }`) and binds to `logic`.
class PageLogicRegistration : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QObject* logic READ logic NOTIFY logicChanged)

 public:
  using QObject::QObject;

  QObject* logic() const { return m_logic; }
  void classBegin() override {}
  void componentComplete() override;

 signals:
  void logicChanged();

 protected:
  // Puts a new controller unless one is registered; returns the registered one and whether it is
  // the one just made.
  virtual std::pair<QObject*, bool> registerLogic() = 0;
  // Removes the controller this page made while it is still the registered one.
  virtual void unregisterLogic(QObject* logic) = 0;
  void release();

 private:
  QPointer<QObject> m_logic;
  bool m_owned = false;
};

template <class Logic>
class PageLogicRegistrationOf : public PageLogicRegistration {
 public:
  using PageLogicRegistration::PageLogicRegistration;
  ~PageLogicRegistrationOf() override { release(); }

 protected:
  std::pair<QObject*, bool> registerLogic() override {
    m_controller.registerNew();
    return {m_controller.logic(), m_controller.owned()};
  }
  void unregisterLogic(QObject*) override { m_controller.release(); }

 private:
  PageController<Logic> m_controller;
};

}  // namespace mrv
