#pragma once

#include <QString>
#include <optional>

namespace mrv::platform {

// The maps web key of the map embed: a setting read from a configuration file that only its user
// may read or write (the key would leak through a file others can read). The key is never logged,
// never written to the diagnostics and never put in an error.
class MapsKeySetting {
 public:
  // "<the user's configuration folder>/marovine/maps_key".
  static QString defaultPath();
  // The trimmed content of the file; none when it is missing, empty, or open to other users.
  static std::optional<QString> readFrom(const QString& path);
};

}  // namespace mrv::platform
