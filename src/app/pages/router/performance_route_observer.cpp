/*
 * Times how long a pushed screen takes to appear: the router's push signal stores a start time and
 * a route name, and a callback after the next frame turns them into a sample for the reporter
 * service. Both values form a single pending slot, so two pushes before one frame give one sample,
 * for the later route.
 */
#include "app/pages/router/performance_route_observer.h"

#include "app/pages/router/marovine_router.h"
#include "app/services/performance_reporter_service.h"
#include "engine/async.h"
#include "engine/clock.h"
#include "engine/service_registry.h"

namespace mrv {

PerformanceRouteObserver::PerformanceRouteObserver(MarovineRouter& router,
                                                   AfterNextFrame afterNextFrame)
    : m_afterNextFrame(std::move(afterNextFrame)) {
  if (!m_afterNextFrame) {
    m_afterNextFrame = [](std::function<void()> callback) {
      ServiceRegistry::instance().afterNextFrame(std::move(callback));
    };
  }
  m_connection = QObject::connect(&router, &MarovineRouter::routePushed, &router,
                                  [this](const QString& routeName) { didPush(routeName); });
}

PerformanceRouteObserver::~PerformanceRouteObserver() {
  // The connection's context object is the router, so it would outlive this observer and call into
  // a destroyed object without this.
  QObject::disconnect(m_connection);
}

void PerformanceRouteObserver::didPush(const QString& routeName) {
  m_pendingMicros = clock().nowMicros();
  // Every route of the list has a name; the fallback names the kind of thing that was pushed.
  m_pendingName = routeName.isEmpty() ? QStringLiteral("PageRoute") : routeName;
  m_afterNextFrame([this, alive = m_alive.guard()] {
    if (alive) reportIfPending();
  });
}

void PerformanceRouteObserver::reportIfPending() {
  // Emptying the slot first means a second callback finds nothing to report, whichever way this
  // one ends.
  const std::optional<qint64> pushedAt = std::exchange(m_pendingMicros, std::nullopt);
  const QString name = std::exchange(m_pendingName, QString());
  // A later push before the same frame already took the sample.
  if (!pushedAt || name.isEmpty()) return;
  auto* service = ServiceRegistry::instance().tryFind<PerformanceReporterService>();
  if (!service) return;
  // Integer division drops the rest: 16700 microseconds count as 16 ms.
  const qint64 elapsedMs = (clock().nowMicros() - *pushedAt) / 1000;
  spawn(service->reportScreenRender(name, elapsedMs), QStringLiteral("screen render sample"));
}

}  // namespace mrv
