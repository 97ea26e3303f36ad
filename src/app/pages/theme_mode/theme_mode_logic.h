#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/theme/theme.h"
#include "engine/service_registry.h"

class QQmlEngine;
class QJSEngine;

namespace mrv {
namespace platform {
class Preferences;
}

// Loads, applies and stores the theme mode. One instance lives in the
// service registry for the whole run: the root view registers it (QML's singleton factory does),
// and its start hook loads the saved "themeMode".
class ThemeModeLogic : public QObject, public Service {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(int themeMode READ themeMode NOTIFY themeModeChanged)
  Q_PROPERTY(bool loaded READ isLoaded NOTIFY loadedChanged)

 public:
  using Mode = Theme::Mode;
  static constexpr auto kPrefKey = "themeMode";
  // An absent preference reads as light.
  static constexpr int kAbsentCode = 1;

  // Without a store (null) it looks up the host's Preferences plug-in at each call; without a
  // theme it applies modes to Theme::instance(). Not default-constructible, so that QML takes the
  // registered instance from create().
  explicit ThemeModeLogic(std::shared_ptr<platform::Preferences> preferences,
                          Theme* theme = nullptr, QObject* parent = nullptr);
  ~ThemeModeLogic() override;

  // The QML singleton: the registered controller, registering a new one (which starts loading)
  // when none is. C++ finds it in the service registry.
  static ThemeModeLogic* create(QQmlEngine* engine, QJSEngine* script);

  int themeMode() const { return m_themeMode; }
  bool isLoaded() const { return m_loaded; }
  // `modes`: the stored numbers, in order.
  static const std::vector<std::pair<int, Mode>>& modes();
  static std::optional<Mode> modeForCode(int code);
  static int codeForMode(Mode mode);
  static QString modeName(Mode mode);

  // Reads, maps, applies and writes back; `loaded` becomes true in every case, and a
  // failure is passed on after that.
  QCoro::Task<> getThemeMode();
  // No mode means follow the system. Applies at once, then writes the code; a failed
  // write leaves themeMode as it was and fails the task.
  QCoro::Task<> changeThemeMode(std::optional<Mode> mode);

  // For views (the theme tiles, the drawer's switch): starts a change whose failure goes to the
  // global error sink, as an uncaught failure of the page does.
  Q_INVOKABLE void requestThemeMode(mrv::Theme::Mode mode);
  // The stored number of a mode, for views comparing it with themeMode.
  Q_INVOKABLE int codeOf(mrv::Theme::Mode mode) const { return codeForMode(mode); }

 signals:
  void themeModeChanged();
  void loadedChanged();

 protected:
  void onInit() override;

 private:
  platform::Preferences& preferences() const;
  Theme& theme() const;
  void setLoaded();

  std::shared_ptr<platform::Preferences> m_preferences;
  Theme* m_theme;
  int m_themeMode = 0;
  bool m_loaded = false;
};

}  // namespace mrv
