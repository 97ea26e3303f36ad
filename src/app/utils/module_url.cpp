/*
 * Appends the relative path to the module's resource prefix, without checks.
 */
#include "app/utils/module_url.h"

namespace mrv {

QUrl appModuleUrl(const QString& relativePath) {
  return QUrl(QStringLiteral("qrc:/Marovine/") + relativePath);
}

}  // namespace mrv
