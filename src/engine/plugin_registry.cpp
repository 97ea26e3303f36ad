/*
 * Keeps type-erased implementations by interface id, each with the name of the plug-in that gave
 * it, and a separate list of plug-in names. It takes no lock.
 */
#include "engine/plugin_registry.h"

#include <QDebug>

namespace mrv {

PluginRegistry& PluginRegistry::instance() {
  static PluginRegistry registry;
  return registry;
}

PluginRegistry::Registrar PluginRegistry::registrar(const QString& pluginName) {
  if (!m_plugins.contains(pluginName)) m_plugins.append(pluginName);
  return Registrar(this, pluginName);
}

void PluginRegistry::provideRaw(const char* interfaceId, std::shared_ptr<void> implementation,
                                const QString& plugin) {
  const QString key = QLatin1String(interfaceId);
  if (const auto it = m_interfaces.constFind(key); it != m_interfaces.constEnd()) {
    // The last provider wins; the warning comes before the insert, which overwrites the earlier
    // plug-in's name.
    qWarning().noquote() << "Plug-in" << plugin << "replaces" << it->plugin << "for" << key;
  }
  m_interfaces.insert(key, Entry{std::move(implementation), plugin});
}

std::shared_ptr<void> PluginRegistry::getRaw(const char* interfaceId) const {
  const auto it = m_interfaces.constFind(QLatin1String(interfaceId));
  // An entry holding a null implementation fails just as an absent one does.
  if (it == m_interfaces.constEnd() || !it->implementation) throw notImplemented();
  return it->implementation;
}

void PluginRegistry::clear() {
  m_plugins.clear();
  m_interfaces.clear();
}

}  // namespace mrv
