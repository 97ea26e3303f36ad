/*
 * Runs tasks nobody awaits, counts those still running and wakes the callers of settled() when the
 * count falls to zero.
 */
#include "app/services/background_tasks.h"

#include <QDebug>

#include "engine/error.h"

namespace mrv {

void BackgroundTasks::track(QCoro::Task<> task, const QString& what) {
  ++m_running;
  // Everything is passed as a parameter because the coroutine's frame keeps parameters, while
  // captures would end with the temporary lambda.
  [](BackgroundTasks* self, AliveFlag::Guard alive, QCoro::Task<> work,
     QString label) -> QCoro::Task<> {
    try {
      co_await std::move(work);
    } catch (const Error&) {
      qWarning().noquote() << label << describeException(std::current_exception());
    }
    if (!alive) co_return;
    if (--self->m_running == 0) {
      // Emptied before completing, so a waiter resumed here can call settled() again.
      const auto waiters = std::exchange(self->m_settledWaiters, {});
      for (auto waiter : waiters) waiter.complete();
    }
  }(this, m_alive.guard(), std::move(task), what);
}

QCoro::Task<> BackgroundTasks::settled() {
  if (m_running == 0) co_return;
  Completer<> done;
  m_settledWaiters.append(done);
  co_await done;
}

}  // namespace mrv
