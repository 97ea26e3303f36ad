#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

#include "engine/completer.h"

namespace mrv {

// The pool of runOffThread. Not Qt's global pool: Qt spreads large image scaling over the global
// pool, but only when the caller is not one of its threads, so work running there would scale on
// one core.
QThreadPool& offThreadPool();

// Runs `work` on a thread of offThreadPool() and completes on the interface thread: the way
// blocking work (decoding, encoding, hashing, file copies) leaves the event loop free. `work`
// must touch nothing that the interface thread owns; its result or exception is handed back.
template <class F, class T = std::invoke_result_t<F>>
QCoro::Task<T> runOffThread(F work) {
  Completer<T> result;
  QPointer<QCoreApplication> app = QCoreApplication::instance();
  offThreadPool().start([work = std::move(work), result, app]() mutable {
    // The completer is only touched on the interface thread: its waiters resume there.
    std::function<void()> finish;
    try {
      if constexpr (std::is_void_v<T>) {
        work();
        finish = [result]() mutable { result.complete(); };
      } else {
        finish = [result, value = work()]() mutable { result.complete(std::move(value)); };
      }
    } catch (...) {
      finish = [result, error = std::current_exception()]() mutable { result.fail(error); };
    }
    if (app) QMetaObject::invokeMethod(app, std::move(finish), Qt::QueuedConnection);
  });
  co_return co_await result;
}

}  // namespace mrv
