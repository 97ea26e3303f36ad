/*
 * Reads a single key from a text file in the user's configuration folder. A missing, unopenable or
 * blank file and one open to other users all give nullopt; only the last also logs a warning,
 * which names the path.
 */
#include "platform/config/maps_key_setting.h"

#include <QDebug>
#include <QFile>
#include <QStandardPaths>

namespace mrv::platform {

QString MapsKeySetting::defaultPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/marovine/maps_key");
}

std::optional<QString> MapsKeySetting::readFrom(const QString& path) {
  QFile file(path);
  if (!file.exists()) return std::nullopt;
  constexpr auto kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                           QFileDevice::ReadOther | QFileDevice::WriteOther;
  // One of the four bits is enough: mode 0640 is refused, 0600 passes. Testing before open() means
  // a refused file's content is never read.
  if (file.permissions() & kOthers) {
    qWarning().noquote() << "The maps key file" << path
                         << "may be read by other users; the map stays off until only its user may";
    return std::nullopt;
  }
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QString key = QString::fromUtf8(file.readAll()).trimmed();
  if (key.isEmpty()) return std::nullopt;
  return key;
}

}  // namespace mrv::platform
