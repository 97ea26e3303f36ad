#pragma once

#include <qcorotask.h>
#include <QString>

#include "engine/service_registry.h"

namespace mrv {

// Writes one document per measurement into "app_performance_samples" (start-up time, frame rate,
// screen render times, slow queries), so they can be watched across installations. Only a
// signed-in member produces samples; no failure ever reaches the caller.
class PerformanceReporterService : public Service {
 public:
  QCoro::Task<> reportApiLatency(QString screenName, qint64 milliseconds);
  QCoro::Task<> reportFrameRate(int frames);
  QCoro::Task<> reportScreenRender(QString screenName, qint64 milliseconds);

  // Records now as the process's start time; only the first call counts.
  static void setAppStartTime();
  // Reports "cold_start_ms" since the start time, when it is set and the service is registered.
  static QCoro::Task<> reportColdStartIfReady();
  // Once per process: 3 s from now, counts the frames drawn in one second (asking for frames all
  // through it) and reports them as "frame_rate_fps".
  static void startFrameRateSampling();

  // Forgets the start time and the sampling window, as a new process would. For tests.
  static void resetProcessStateForTests();

 private:
  QCoro::Task<> report(QString metric, double value, QString screenName = {});
};

}  // namespace mrv
