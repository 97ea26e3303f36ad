#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include "engine/alive.h"
#include "engine/completer.h"

namespace mrv {

// The tasks a service starts and does not await (a delayed write, a clean-up after sign-out). A
// failure is logged with the task's label and goes no further: the service's caller has moved on.
class BackgroundTasks {
 public:
  void track(QCoro::Task<> task, const QString& what);
  // Completes when none of the tracked tasks is running any more (tests wait on it).
  QCoro::Task<> settled();

 private:
  int m_running = 0;
  QList<Completer<>> m_settledWaiters;
  AliveFlag m_alive;
};

}  // namespace mrv
