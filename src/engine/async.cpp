#include "engine/async.h"

#include <QDebug>

namespace mrv::detail {

void logDetachedFailure(const QString& what, const std::exception_ptr& error) {
  if (what.isEmpty()) return;
  qWarning().noquote() << what + QStringLiteral(": ") + describeException(error);
}

}  // namespace mrv::detail
