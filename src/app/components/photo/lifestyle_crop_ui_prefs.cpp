/*
 * Reads and writes one boolean in the preferences, wrapped as coroutines with no co_await in them,
 * so callers can await them like tasks that take longer.
 */
#include "app/components/photo/lifestyle_crop_ui_prefs.h"

#include "engine/plugin_registry.h"
#include "platform/prefs/preferences.h"

namespace mrv {

LifestyleCropUiPrefs::LifestyleCropUiPrefs(std::shared_ptr<platform::Preferences> prefs)
    : m_prefs(std::move(prefs)) {}

LifestyleCropUiPrefs LifestyleCropUiPrefs::fromRegistry() {
  return LifestyleCropUiPrefs(PluginRegistry::instance().tryGet<platform::Preferences>());
}

QCoro::Task<bool> LifestyleCropUiPrefs::loadObstruction() const {
  if (!m_prefs) co_return true;
  // A stored false comes back as false; value_or fills in only when no value is present.
  co_return m_prefs->getBool(QLatin1String(kObstructionKey)).value_or(true);
}

QCoro::Task<> LifestyleCropUiPrefs::saveObstruction(bool on) const {
  if (m_prefs) m_prefs->setBool(QLatin1String(kObstructionKey), on);
  co_return;
}

}  // namespace mrv
