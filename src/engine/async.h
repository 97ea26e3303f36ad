#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include "engine/clock.h"
#include "engine/completer.h"
#include "engine/error.h"
#include "engine/error_sink.h"

namespace mrv {

namespace detail {
template <class T>
QCoro::Task<> forwardInto(QCoro::Task<T> work, Completer<T> result) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(work);
      result.complete();
    } else {
      result.complete(co_await std::move(work));
    }
  } catch (...) {
    result.fail(std::current_exception());
  }
}
void logDetachedFailure(const QString& what, const std::exception_ptr& error);
}  // namespace detail

// Waits for `work` at most `limit`; then fails with TimeoutError. The work itself goes on to its
// end (its late result is dropped), as a time limit on a request to a service does.
template <class T>
QCoro::Task<T> withTimeout(QCoro::Task<T> work, Millis limit, Clock& time = clock()) {
  Completer<T> result;
  detail::forwardInto(std::move(work), result);  // eager: runs until its first suspension
  Timer timer = time.singleShot(limit, [result]() mutable { result.fail(TimeoutError()); });
  co_return co_await result;
}

// Starts a task that nobody awaits. A failure of it is not lost: it goes to the global error
// sink, like any uncaught error of the app.
template <class T>
void spawn(QCoro::Task<T> task, QString what = {}) {
  [](QCoro::Task<T> work, QString label) -> QCoro::Task<> {
    try {
      co_await std::move(work);
    } catch (...) {
      const auto error = std::current_exception();
      detail::logDetachedFailure(label, error);
      reportError(error);
    }
  }(std::move(task), std::move(what));
}

}  // namespace mrv
