/*
 * Hands out facts about the build: four come from macros that must be defined as string literals,
 * and the platform name follows from the target system.
 */
#include "app/utils/app_version.h"

#include <QSysInfo>

namespace mrv {

QString appVersion() {
  return QStringLiteral(MAROVINE_APP_VERSION);
}
QString appBuildNumber() {
  return QStringLiteral(MAROVINE_BUILD_NUMBER);
}

QString latestVersionKey() {
  return QStringLiteral(MAROVINE_LATEST_VERSION_KEY);
}
QString storeListingUrl() {
  return QStringLiteral(MAROVINE_STORE_LISTING_URL);
}

QString clientPlatform() {
#if defined(Q_OS_LINUX)
  return QStringLiteral("linux");
#elif defined(Q_OS_MACOS)
  return QStringLiteral("macos");
#elif defined(Q_OS_WIN)
  return QStringLiteral("windows");
#else
  // Other systems report their kernel's name, read at run time.
  return QSysInfo::kernelType();
#endif
}

}  // namespace mrv
