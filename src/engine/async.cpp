/*
 * Logs the failures of labelled detached tasks and holds a thread pool that is built on first use.
 */
#include "engine/async.h"

#include <QDebug>
#include <QThreadPool>

#include "engine/off_thread.h"

namespace mrv::detail {

void logDetachedFailure(const QString& what, const std::exception_ptr& error) {
  // Without a label, only spawn's reportError tells of the failure.
  if (what.isEmpty()) return;
  qWarning().noquote() << what + QStringLiteral(": ") + describeException(error);
}

}  // namespace mrv::detail

namespace mrv {

QThreadPool& offThreadPool() {
  static QThreadPool pool;
  return pool;
}

}  // namespace mrv
