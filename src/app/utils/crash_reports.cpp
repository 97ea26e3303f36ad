/*
 * Passes errors and the member's identifier to a crash reporter plug-in, looked up anew at each
 * call, and does nothing when there is none. Recording runs as a spawned task that catches its own
 * failures and only logs them. The stack trace is a separate helper whose text a caller can pass
 * along.
 */
#include "app/utils/crash_reports.h"

#include <QDebug>
#include <QStringList>
#include <cstdlib>
#include <memory>

#if __has_include(<execinfo.h>)
#include <execinfo.h>
#define MAROVINE_HAS_BACKTRACE 1
#endif

#include "engine/async.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/crash/crash_reporter.h"

namespace mrv {
namespace {

// Everything is taken by value because the task can outlive the caller's references while it
// waits.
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

QString currentStackTrace() {
#ifdef MAROVINE_HAS_BACKTRACE
  constexpr int kFrames = 32;
  void* frames[kFrames];
  // At most 32 frames are captured, this function's included, so the text has no more than 31
  // lines.
  const int count = backtrace(frames, kFrames);
  char** names = backtrace_symbols(frames, count);
  if (!names) return {};
  QStringList lines;
  for (int i = 1; i < count; ++i) lines.append(QString::fromLocal8Bit(names[i]));  // not this one
  // The array and the names it points to are one allocation, so a single free releases them all,
  // and only after the names have been copied.
  std::free(names);
  return lines.join(QLatin1Char('\n'));
#else
  return {};
#endif
}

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
