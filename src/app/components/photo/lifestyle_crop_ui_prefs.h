#pragma once

#include <QCoro/QCoroTask>
#include <memory>

namespace mrv {

namespace platform {
class Preferences;
}

// The member's on/off choice for the obstruction preview of the background cropper; nothing
// stored means on.
class LifestyleCropUiPrefs {
 public:
  static constexpr auto kObstructionKey = "lifestyle_crop_obstruction_v1";

  // Without preferences nothing is stored: loads give true and saves are dropped.
  explicit LifestyleCropUiPrefs(std::shared_ptr<platform::Preferences> prefs);
  // The app's preferences, as registered.
  static LifestyleCropUiPrefs fromRegistry();

  QCoro::Task<bool> loadObstruction() const;
  QCoro::Task<> saveObstruction(bool on) const;

 private:
  std::shared_ptr<platform::Preferences> m_prefs;
};

}  // namespace mrv
