#pragma once

#include <QJSEngine>
#include <QPointer>
#include <memory>

#include "engine/service_registry.h"

namespace mrv {

// The controller a page registers for its life (T: a QObject and a Service): a new one, registered
// once the page is complete (which starts it), or the one already registered, which the page then
// only uses. The page releases it when it goes: removed (which closes it) only when the page made
// it and it is still the registered one.
template <class T>
class PageController {
 public:
  void registerNew() { registerNew(std::make_shared<T>()); }
  // `made` under `tag` (a page of which several may be open at once registers each under its own).
  void registerNew(std::shared_ptr<T> made, const QString& tag = {}) {
    T& registered = ServiceRegistry::instance().put(made, PutOptions{.tag = tag});
    QJSEngine::setObjectOwnership(&registered, QJSEngine::CppOwnership);
    m_owned = &registered == made.get();
    m_logic = &registered;
    m_tag = tag;
  }
  void release() const {
    ServiceRegistry& registry = ServiceRegistry::instance();
    if (m_owned && m_logic && registry.tryFind<T>(m_tag) == m_logic.data())
      registry.template remove<T>(m_tag);
  }
  T* logic() const { return m_logic; }
  // Whether the page made the controller (rather than using one already registered).
  bool owned() const { return m_owned; }

 private:
  QPointer<T> m_logic;
  bool m_owned = false;
  QString m_tag;
};

}  // namespace mrv
