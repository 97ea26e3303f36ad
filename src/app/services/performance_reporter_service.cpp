/*
 * Turns single measurements into documents of one store collection, each tied to the signed-in
 * user. The public report methods only choose the metric name and convert the value; all of them
 * end in report(), which gathers the shared fields and writes. The app start time and the sampling
 * flag are process-wide, so both can be set before the service is registered. A cold start sample
 * needs setAppStartTime to have run first.
 */
#include "app/services/performance_reporter_service.h"

#include "app/utils/app_version.h"

#include <memory>
#include <optional>

#include "app/utils/frame_callbacks.h"
#include "engine/async.h"
#include "engine/clock.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/auth/auth.h"
#include "platform/store/document_store.h"
#include "platform/store/references.h"
#include "platform/store/value.h"

namespace mrv {

namespace {
// Empty means that no start was recorded, which a plain zero could not tell from a clock reading.
std::optional<qint64> g_appStartMicros;
bool g_frameRateSamplingStarted = false;

constexpr Millis kFrameRateDelay{3000};
// One second long, so the number of frames counted is already the rate per second; another length
// would need a division.
constexpr Millis kFrameRateWindow{1000};

// One sampling window: while it is open every frame asks for the next one, so the count is the
// rate the app can draw at, not the rate at which something happened to change.
struct FrameCounter : std::enable_shared_from_this<FrameCounter> {
  int frames = 0;
  bool sampling = true;

  void requestNext() {
    // The callback holds a shared pointer, so the counter outlives the sampling coroutine if a
    // frame is still pending. The object must therefore be created by make_shared.
    runAtNextFrameStart([self = shared_from_this()] {
      ++self->frames;
      if (self->sampling) self->requestNext();
    });
  }
};

QCoro::Task<> sampleFrameRate() {
  co_await clock().sleep(kFrameRateDelay);
  if (!ServiceRegistry::instance().isRegistered<PerformanceReporterService>()) co_return;
  const auto counter = std::make_shared<FrameCounter>();
  counter->requestNext();
  co_await clock().sleep(kFrameRateWindow);
  // A callback already queued may still run once, but it asks for no further frame, and the count
  // is read below without suspending in between.
  counter->sampling = false;
  // Looked up again because the service may have been unregistered while the window was open.
  auto* service = ServiceRegistry::instance().tryFind<PerformanceReporterService>();
  if (counter->frames <= 0 || !service) co_return;
  auto write = service->reportFrameRate(counter->frames);
  co_await std::move(write);
}
}  // namespace

QCoro::Task<> PerformanceReporterService::reportApiLatency(QString screenName,
                                                           qint64 milliseconds) {
  auto write =
      report(QStringLiteral("api_latency_ms"), static_cast<double>(milliseconds), screenName);
  co_await std::move(write);
}

QCoro::Task<> PerformanceReporterService::reportFrameRate(int frames) {
  auto write = report(QStringLiteral("frame_rate_fps"), static_cast<double>(frames));
  co_await std::move(write);
}

QCoro::Task<> PerformanceReporterService::reportScreenRender(QString screenName,
                                                             qint64 milliseconds) {
  auto write =
      report(QStringLiteral("screen_render_ms"), static_cast<double>(milliseconds), screenName);
  co_await std::move(write);
}

void PerformanceReporterService::setAppStartTime() {
  // The first call wins; later ones leave the start untouched.
  if (!g_appStartMicros) g_appStartMicros = clock().nowMicros();
}

QCoro::Task<> PerformanceReporterService::reportColdStartIfReady() {
  if (!g_appStartMicros) co_return;
  auto* service = ServiceRegistry::instance().tryFind<PerformanceReporterService>();
  if (!service) co_return;
  // Whole milliseconds, rounded down: 1234567 microseconds give 1234.
  const qint64 elapsedMs = (clock().nowMicros() - *g_appStartMicros) / 1000;
  auto write = service->report(QStringLiteral("cold_start_ms"), static_cast<double>(elapsedMs));
  co_await std::move(write);
}

void PerformanceReporterService::startFrameRateSampling() {
  if (g_frameRateSamplingStarted) return;
  // Set before the coroutine starts and not cleared when it ends, so a process samples once even
  // if that run reports nothing.
  g_frameRateSamplingStarted = true;
  spawn(sampleFrameRate(), QStringLiteral("startFrameRateSampling"));
}

void PerformanceReporterService::resetProcessStateForTests() {
  g_appStartMicros.reset();
  g_frameRateSamplingStarted = false;
}

QCoro::Task<> PerformanceReporterService::report(QString metric, double value, QString screenName) {
  using namespace platform::store;
  // Samples are a side channel: losing one must never disturb the member, nor the log.
  try {
    auto& plugins = PluginRegistry::instance();
    const auto auth = plugins.tryGet<platform::auth::Auth>();
    // Without a signed-in user there is no userId to file the sample under, so it is dropped
    // silently.
    if (!auth || !auth->currentUser()) co_return;
    const platform::auth::User user = *auth->currentUser();
    MapValue sample{
        {QStringLiteral("platform"), QStringLiteral("other")},
        {QStringLiteral("appVersion"), mrv::appVersion()},
        {QStringLiteral("buildNumber"), appBuildNumber()},
        {QStringLiteral("metric"), metric},
        {QStringLiteral("value"), value},
        {QStringLiteral("createdAt"), FieldValue::serverTimestamp()},
        {QStringLiteral("userId"), user.uid},
    };
    // The field is left out, not stored empty, for metrics without a screen such as the frame
    // rate.
    if (!screenName.isEmpty()) sample.insert(QStringLiteral("screenName"), screenName);
    const auto store = plugins.get<DocumentStore>();
    const DocumentReference document =
        store->collection(QStringLiteral("app_performance_samples")).doc();
    auto write = document.set(sample);
    co_await std::move(write);
  } catch (const Error&) {
    // Samples are best effort: a lost one is not worth the member's attention.
  }
}

}  // namespace mrv
