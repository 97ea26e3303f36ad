#include "app/services/performance_reporter_service.h"

#include "app/utils/app_version.h"

#include <optional>

#include "engine/clock.h"
#include "engine/plugin_registry.h"
#include "platform/auth/auth.h"
#include "platform/store/document_store.h"
#include "platform/store/references.h"
#include "platform/store/value.h"

namespace mrv {

namespace {
std::optional<qint64> g_appStartMicros;
}  // namespace

PerformanceReporterService& PerformanceReporterService::to() {
  return ServiceRegistry::instance().find<PerformanceReporterService>();
}

QCoro::Task<> PerformanceReporterService::reportApiLatency(QString screenName, qint64 milliseconds) {
  auto write = report(QStringLiteral("api_latency_ms"), static_cast<double>(milliseconds), screenName);
  co_await std::move(write);
}

QCoro::Task<> PerformanceReporterService::reportFrameRate(int frames) {
  auto write = report(QStringLiteral("frame_rate_fps"), static_cast<double>(frames));
  co_await std::move(write);
}

QCoro::Task<> PerformanceReporterService::reportScreenRender(QString screenName, qint64 milliseconds) {
  auto write = report(QStringLiteral("screen_render_ms"), static_cast<double>(milliseconds), screenName);
  co_await std::move(write);
}

void PerformanceReporterService::setAppStartTime() {
  if (!g_appStartMicros) g_appStartMicros = clock().nowMicros();
}

QCoro::Task<> PerformanceReporterService::reportColdStartIfReady() {
  if (!g_appStartMicros) co_return;
  auto* service = ServiceRegistry::instance().tryFind<PerformanceReporterService>();
  if (!service) co_return;
  const qint64 elapsedMs = (clock().nowMicros() - *g_appStartMicros) / 1000;
  auto write = service->report(QStringLiteral("cold_start_ms"), static_cast<double>(elapsedMs));
  co_await std::move(write);
}

void PerformanceReporterService::resetProcessStateForTests() { g_appStartMicros.reset(); }

QCoro::Task<> PerformanceReporterService::report(QString metric, double value, QString screenName) {
  using namespace platform::store;
  // Samples are a side channel: losing one must never disturb the member, nor the log.
  try {
    auto& plugins = PluginRegistry::instance();
    if (!plugins.has<platform::auth::Auth>()) co_return;
    const std::optional<platform::auth::User> user = plugins.get<platform::auth::Auth>()->currentUser();
    if (!user) co_return;
    MapValue sample{
        {QStringLiteral("platform"), QStringLiteral("other")},
        {QStringLiteral("appVersion"), mrv::appVersion()},
        {QStringLiteral("buildNumber"), appBuildNumber()},
        {QStringLiteral("metric"), metric},
        {QStringLiteral("value"), value},
        {QStringLiteral("createdAt"), FieldValue::serverTimestamp()},
        {QStringLiteral("userId"), user->uid},
    };
    if (!screenName.isEmpty()) sample.insert(QStringLiteral("screenName"), screenName);
    const auto store = plugins.get<DocumentStore>();
    const DocumentReference document = store->collection(QStringLiteral("app_performance_samples")).doc();
    auto write = document.set(sample);
    co_await std::move(write);
  } catch (...) {
  }
}

}  // namespace mrv
