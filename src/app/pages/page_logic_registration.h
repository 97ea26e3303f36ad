#pragma once

#include <QtQml/qqmlregistration.h>
#include <QJSEngine>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <memory>
#include <type_traits>

#include "app/pages/page_controller.h"

namespace mrv {

// Gives a page its controller for as long as the page is open. Each page declares the registration
// of its controller type (`EmailAuthRegistration { id: registration }`, with the route's values as
// its properties) and binds to `logic`; the controller is made once the page is complete, after
// those properties are set. How it is kept is the page's choice (PageLogicKeeping).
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
  // Makes or finds the controller; returns it (none when the page cannot have one) and whether it
  // is the one just made.
  virtual std::pair<QObject*, bool> registerLogic() = 0;
  // Lets go of the controller this page made.
  virtual void unregisterLogic(QObject* logic) = 0;
  void release();

 private:
  QPointer<QObject> m_logic;
  bool m_owned = false;
};

enum class PageLogicKeeping {
  // Put into the service registry (which starts it) unless one is registered under the page's tag
  // already, which the page then only uses; removed (which closes it) when the page that made it
  // goes. Other screens find it in the registry.
  Registered,
  // Held by the page alone and gone with it.
  OwnedByPage,
};

template <class Logic, PageLogicKeeping keeping = PageLogicKeeping::Registered>
class PageLogicRegistrationOf : public PageLogicRegistration {
 public:
  using PageLogicRegistration::PageLogicRegistration;
  ~PageLogicRegistrationOf() override { release(); }

  Logic* logic() const { return static_cast<Logic*>(PageLogicRegistration::logic()); }

 protected:
  // The page's new controller, made from its properties; none when they do not allow one. A
  // controller that needs more than the default construction is made by the page's override.
  virtual std::shared_ptr<Logic> makeLogic() {
    if constexpr (std::is_default_constructible_v<Logic>) {
      return std::make_shared<Logic>();
    } else {
      return nullptr;
    }
  }
  // A registered controller of a page of which several may be open at once goes under its own tag.
  virtual QString logicTag() const { return {}; }

  std::pair<QObject*, bool> registerLogic() override {
    std::shared_ptr<Logic> made = makeLogic();
    if (!made) return {nullptr, false};
    if constexpr (keeping == PageLogicKeeping::OwnedByPage) {
      QJSEngine::setObjectOwnership(made.get(), QJSEngine::CppOwnership);
      m_held = std::move(made);
      return {m_held.get(), true};
    } else {
      m_controller.registerNew(std::move(made), logicTag());
      return {m_controller.logic(), m_controller.owned()};
    }
  }
  void unregisterLogic(QObject*) override {
    if constexpr (keeping == PageLogicKeeping::OwnedByPage) {
      m_held.reset();
    } else {
      m_controller.release();
    }
  }

 private:
  PageController<Logic> m_controller;
  std::shared_ptr<Logic> m_held;
};

}  // namespace mrv
