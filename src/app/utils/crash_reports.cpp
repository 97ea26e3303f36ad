#include "app/utils/crash_reports.h"

#include <QDebug>
#include <memory>

#include "engine/async.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/crash/crash_reporter.h"

namespace mrv {
namespace {

QCoro::Task<> record(std::shared_ptr<platform::crash::CrashReporter> reporter, QString description,
                     QString stackTrace) {
  try {
    auto recording =
        reporter->recordError(QString(), std::move(description), std::move(stackTrace));
    co_await std::move(recording);
  } catch (...) {
    qDebug().noquote() << "crash report failed: " + describeException(std::current_exception());
  }
}

}  // namespace

void recordNonFatalError(const QString& description, const QString& stackTrace) {
  const auto reporter = PluginRegistry::instance().tryGet<platform::crash::CrashReporter>();
  if (!reporter) return;
  spawn(record(reporter, description, stackTrace), QStringLiteral("crash report"));
}

void setCrashReportUserIdentifier(const QString& uid) {
  if (const auto reporter = PluginRegistry::instance().tryGet<platform::crash::CrashReporter>())
    reporter->setUserIdentifier(uid);
}

}  // namespace mrv
