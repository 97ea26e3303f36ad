/*
 * Keeps one process-wide handler for uncaught errors and hands it each reported one, or writes the
 * error to the log while no handler is set.
 */
#include "engine/error_sink.h"

#include <QDebug>

#include "engine/error.h"

namespace mrv {
namespace {
ErrorSinkHandler& handlerSlot() {
  static ErrorSinkHandler handler;
  return handler;
}
}  // namespace

void setErrorSink(ErrorSinkHandler handler) {
  handlerSlot() = std::move(handler);
}

void reportError(std::exception_ptr error, const QString& source) {
  const auto& handler = handlerSlot();
  if (!handler) {
    qCritical().noquote() << "Uncaught error (" << source << "):" << describeException(error);
    return;
  }
  try {
    handler(error, source);
  } catch (...) {
    // Here std::current_exception() is the handler's own failure and `error` the one first
    // reported, so the log keeps both.
    qCritical().noquote() << "Error sink failed:" << describeException(std::current_exception())
                          << "while reporting" << describeException(error);
  }
}

}  // namespace mrv
