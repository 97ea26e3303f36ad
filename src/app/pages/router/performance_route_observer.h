#pragma once

#include <QMetaObject>
#include <QString>
#include <functional>
#include <optional>

#include "engine/alive.h"

namespace mrv {

class MarovineRouter;

// Measures "screen_render_ms": the time from a route being pushed on the root router to the end
// of the next frame. Pops, replacements and removals are not measured.
class PerformanceRouteObserver {
 public:
  // Runs a callback after the next frame has been drawn.
  using AfterNextFrame = std::function<void(std::function<void()>)>;

  // Without `afterNextFrame`, the service registry's frame scheduler is used.
  explicit PerformanceRouteObserver(MarovineRouter& router, AfterNextFrame afterNextFrame = {});
  ~PerformanceRouteObserver();
  PerformanceRouteObserver(const PerformanceRouteObserver&) = delete;
  PerformanceRouteObserver& operator=(const PerformanceRouteObserver&) = delete;

  void didPush(const QString& routeName);

 private:
  void reportIfPending();

  AfterNextFrame m_afterNextFrame;
  QMetaObject::Connection m_connection;
  std::optional<qint64> m_pendingMicros;
  QString m_pendingName;
  AliveFlag m_alive;
};

}  // namespace mrv
