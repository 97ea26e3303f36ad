#pragma once

#include <memory>
#include <optional>

namespace mrv::platform {
class Preferences;
}

namespace mrv {

// Whether the chat composer previews the links a member types: a preference of this device
// ("chatLinkPreviewsEnabled", on when never set), read once per run and then held in memory.
class ChatLinkPreviewService {
 public:
  static constexpr auto kPreferenceKey = "chatLinkPreviewsEnabled";

  static bool previewsEnabled(const std::shared_ptr<platform::Preferences>& preferences);
  static void setPreviewsEnabled(const std::shared_ptr<platform::Preferences>& preferences,
                                 bool enabled);
  // Forgets what was read (tests start a new run).
  static void resetForTest();

 private:
  static std::optional<bool>& held();
};

}  // namespace mrv
