/*
 * Carries the theme mode between a stored integer, the Theme object and the properties QML binds
 * to. Start-up reads the integer, maps it to a mode and then takes the same change path as a
 * user's request. That path applies the theme, writes the code and only then publishes it as
 * themeMode. The mode table is the single source for both directions of the mapping.
 */
#include "app/pages/theme_mode/theme_mode_logic.h"

#include <QDebug>
#include <QJSEngine>
#include <limits>

#include "engine/async.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/prefs/preferences.h"

namespace mrv {

ThemeModeLogic::ThemeModeLogic(std::shared_ptr<platform::Preferences> preferences, Theme* theme,
                               QObject* parent)
    : QObject(parent), m_preferences(std::move(preferences)), m_theme(theme) {}

ThemeModeLogic::~ThemeModeLogic() = default;

ThemeModeLogic* ThemeModeLogic::create(QQmlEngine*, QJSEngine*) {
  ServiceRegistry& registry = ServiceRegistry::instance();
  ThemeModeLogic* logic = registry.tryFind<ThemeModeLogic>();
  if (!logic) logic = &registry.put(std::make_shared<ThemeModeLogic>(nullptr));
  // The registry's shared pointer owns the object. Without this call the QML engine would own the
  // singleton too and could delete it again at shutdown.
  QJSEngine::setObjectOwnership(logic, QJSEngine::CppOwnership);
  return logic;
}

const std::vector<std::pair<int, ThemeModeLogic::Mode>>& ThemeModeLogic::modes() {
  static const std::vector<std::pair<int, Mode>> table = {
      {0, Mode::System}, {1, Mode::Light}, {2, Mode::Dark}};
  return table;
}

std::optional<ThemeModeLogic::Mode> ThemeModeLogic::modeForCode(int code) {
  for (const auto& [stored, mode] : modes()) {
    if (stored == code) return mode;
  }
  return std::nullopt;
}

int ThemeModeLogic::codeForMode(Mode mode) {
  for (const auto& [stored, candidate] : modes()) {
    if (candidate == mode) return stored;
  }
  // Falls back to the code of Mode::System, so it must stay in step with the table.
  return 0;
}

QString ThemeModeLogic::modeName(Mode mode) {
  switch (mode) {
    case Mode::Light:
      return QStringLiteral("light");
    case Mode::Dark:
      return QStringLiteral("dark");
    case Mode::System:
      break;
  }
  return QStringLiteral("system");
}

void ThemeModeLogic::onInit() {
  spawn(getThemeMode(), QStringLiteral("ThemeModeLogic.getThemeMode"));
}

platform::Preferences& ThemeModeLogic::preferences() const {
  if (m_preferences) return *m_preferences;
  return *PluginRegistry::instance().get<platform::Preferences>();
}

Theme& ThemeModeLogic::theme() const {
  return m_theme ? *m_theme : Theme::instance();
}

void ThemeModeLogic::setLoaded() {
  if (m_loaded) return;
  m_loaded = true;
  emit loadedChanged();
}

QCoro::Task<> ThemeModeLogic::getThemeMode() {
  try {
    const qint64 stored = preferences().getInt(QLatin1String(kPrefKey)).value_or(kAbsentCode);
    // Checked before narrowing, because 4294967297 cast to a 32-bit int would become 1 and pass as
    // light. Out of range it gives no mode, and the next step turns that into System.
    const bool inRange =
        stored >= std::numeric_limits<int>::min() && stored <= std::numeric_limits<int>::max();
    const std::optional<Mode> mode = inRange ? modeForCode(static_cast<int>(stored)) : std::nullopt;
    // Also rewrites the preference: an unknown code such as 7 is replaced by 0, and an absent one
    // is stored as 1.
    co_await changeThemeMode(mode.value_or(Mode::System));
  } catch (...) {
    // Set before the rethrow, so a view waiting for loaded is released even when the start-up
    // change fails.
    setLoaded();
    throw;
  }
  setLoaded();
}

QCoro::Task<> ThemeModeLogic::changeThemeMode(std::optional<Mode> requested) {
  const Mode mode = requested.value_or(Mode::System);
  theme().applyMode(mode);
  const int code = codeForMode(mode);
  if (!preferences().setInt(QLatin1String(kPrefKey), code)) {
    throw Error(QStringLiteral("unavailable"), QStringLiteral("The theme mode could not be saved"));
  }
  // Since m_themeMode starts at 0, loading System at start-up emits no change; views learn of it
  // through loaded.
  if (m_themeMode != code) {
    m_themeMode = code;
    emit themeModeChanged();
  }
  qDebug().noquote()
      << QStringLiteral("💡 主题模式已切换: %1 (保存值: %2)").arg(modeName(mode)).arg(code);
  co_return;
}

void ThemeModeLogic::requestThemeMode(Theme::Mode mode) {
  spawn(changeThemeMode(mode), QStringLiteral("ThemeModeLogic.changeThemeMode"));
}

}  // namespace mrv
