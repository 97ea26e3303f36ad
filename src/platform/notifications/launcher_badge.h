#pragma once

#include <QString>

namespace mrv::platform::notifications {

// The count on the app's launcher icon through the Unity launcher-entry API, which docks such as
// Plank, Dash to Dock and KDE's task manager follow: a signal on the session bus naming the app's
// desktop entry. Where no dock listens, the signal reaches nobody and nothing happens.
class LauncherBadge {
 public:
  static constexpr const char* kInterfaceId = "marovine.launcher_badge";
  static constexpr auto kInterface = "com.canonical.Unity.LauncherEntry";
  static constexpr auto kPath = "/com/canonical/unity/launcherentry/marovine";

  explicit LauncherBadge(QString desktopEntry = QStringLiteral("marovine.desktop"));

  // Shows `count`; 0 hides the count.
  virtual void setCount(int count);
  virtual ~LauncherBadge() = default;

 private:
  QString m_appUri;
};

}  // namespace mrv::platform::notifications
