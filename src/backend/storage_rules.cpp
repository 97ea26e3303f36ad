#include "backend/storage_rules.h"

#include <QStringList>

#include "engine/error.h"
#include "platform/files/storage_backend.h"

namespace mrv::backend {

using namespace platform::files;

QString storageRefusal(StorageAccess access, const QString& path, const QString& uid) {
  const QStringList segments = path.split(QLatin1Char('/'));
  const QString& top = segments.first();
  // Signed-out visitors leave a photo with a guest sign-up and show it back.
  if (top == QLatin1String("guest_avatars")) return {};
  if (uid.isEmpty()) return QString::fromLatin1(errc::kUnauthenticated);
  if (access == StorageAccess::Read) return {};
  // A member's photos, name card and activity covers sit in folders named by the member's uid;
  // only that member writes them.
  if (top == QLatin1String("users") || top == QLatin1String("activity_covers")) {
    return segments.size() > 2 && segments[1] == uid ? QString()
                                                     : QString::fromLatin1(errc::kUnauthorized);
  }
  // Pictures and voice messages of a chat room.
  if (top == QLatin1String("rooms") && segments.size() > 2) return {};
  return QString::fromLatin1(errc::kUnauthorized);
}

}  // namespace mrv::backend
