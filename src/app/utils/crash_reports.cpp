#include "app/utils/crash_reports.h"

#include <QDebug>
#include <memory>

#include "engine/async.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/crash/crash_reporter.h"

namespace mrv {
namespace {

QCoro::Task<> record(std::shared_ptr<platform::CrashReporter> reporter, QString description, QString stackTrace) {
  try {
    co_await reporter->recordError(std::move(description), std::move(stackTrace), false);
  } catch (...) {
    qDebug().noquote() << "crash report failed: " + describeException(std::current_exception());
  }
}

}  // namespace

void recordNonFatalError(const QString& description, const QString& stackTrace) {
  PluginRegistry& plugins = PluginRegistry::instance();
  if (!plugins.has<platform::CrashReporter>()) return;
  spawn(record(plugins.get<platform::CrashReporter>(), description, stackTrace), QStringLiteral("crash report"));
}

}  // namespace mrv
