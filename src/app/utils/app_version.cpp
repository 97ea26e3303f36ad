#include "app/utils/app_version.h"

namespace mrv {

QString appVersion() {
  return QStringLiteral(MAROVINE_APP_VERSION);
}
QString appBuildNumber() {
  return QStringLiteral(MAROVINE_BUILD_NUMBER);
}

}  // namespace mrv
