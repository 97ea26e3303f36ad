#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>

#include "engine/error.h"

namespace mrv {

// The host's plug-ins, found by the interface they implement. An interface is any class with a
// `static constexpr const char* kInterfaceId`; keying by that text (not by typeid) keeps lookups
// right across the host program and the App library.
//
// The host asks for a registrar per plug-in, in its fixed order, and each plug-in provides the
// interfaces it implements. App looks interfaces up; one that no plug-in provides fails with
// "not implemented", as a platform channel without a native side does.
class PluginRegistry {
 public:
  class Registrar {
   public:
    template <class Interface>
    void provide(std::shared_ptr<Interface> implementation) {
      m_registry->provideRaw(Interface::kInterfaceId, std::move(implementation), m_plugin);
    }
    const QString& pluginName() const { return m_plugin; }

   private:
    friend class PluginRegistry;
    Registrar(PluginRegistry* registry, QString plugin)
        : m_registry(registry), m_plugin(std::move(plugin)) {}
    PluginRegistry* m_registry;
    QString m_plugin;
  };

  // The registry the host fills and App reads.
  static PluginRegistry& instance();

  Registrar registrar(const QString& pluginName);

  template <class Interface>
  std::shared_ptr<Interface> get() const {
    return std::static_pointer_cast<Interface>(getRaw(Interface::kInterfaceId));
  }
  // Null, where get() would throw "not implemented".
  template <class Interface>
  std::shared_ptr<Interface> tryGet() const {
    return has<Interface>() ? get<Interface>() : nullptr;
  }
  template <class Interface>
  bool has() const {
    return m_interfaces.contains(QLatin1String(Interface::kInterfaceId));
  }
  // The plug-in that provides an interface, or an empty text.
  template <class Interface>
  QString providerOf() const {
    return m_interfaces.value(QLatin1String(Interface::kInterfaceId)).plugin;
  }

  // Plug-in names in registration order.
  const QStringList& pluginNames() const { return m_plugins; }
  void clear();

 private:
  struct Entry {
    std::shared_ptr<void> implementation;
    QString plugin;
  };
  void provideRaw(const char* interfaceId, std::shared_ptr<void> implementation,
                  const QString& plugin);
  std::shared_ptr<void> getRaw(const char* interfaceId) const;

  QStringList m_plugins;
  QHash<QString, Entry> m_interfaces;
};

}  // namespace mrv
