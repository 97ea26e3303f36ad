/*
 * Turns exceptions, terminations and QML warnings into a text report for the console, the
 * preferences and the crash reporter. The error sink, the terminate handler and each watched QML
 * engine all lead to recordFlutterError(). It catches failures step by step, so that a console or
 * preferences error does not keep the crash reporter from its turn. The first two steps finish
 * before the coroutine can suspend, which the terminate handler relies on.
 */
#include "app/shell/error_report.h"

#include <cxxabi.h>
#include <QDateTime>
#include <QDebug>
#include <QQmlEngine>
#include <QQmlError>
#include <exception>

#include "engine/async.h"
#include "engine/clock.h"
#include "engine/error.h"
#include "engine/error_sink.h"
#include "engine/plugin_registry.h"
#include "engine/service_registry.h"
#include "platform/crash/crash_reporter.h"
#include "platform/prefs/preferences.h"

namespace mrv {
namespace {

// An exception_ptr does not reveal its type, so the error is thrown again and caught. A thrown
// value outside std::exception, such as an int, gets its name from the C++ runtime instead.
QString typeNameOf(const std::exception_ptr& error) {
  if (!error) return QStringLiteral("Error");
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return readableTypeName(typeid(e).name());
  } catch (...) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type ? readableTypeName(type->name()) : QStringLiteral("unknown");
  }
}

// "2026-12-16T05:35:12.123456": local time, microseconds, no zone designator.
QString localIsoNow() {
  const qint64 micros = clock().nowMicros();
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::LocalTime);
  // QDateTime stops at milliseconds, so the last three digits are added by hand: 1700000000123007
  // microseconds give "123" from the format and "007" here. The second modulo keeps the remainder
  // from being negative for times before 1970.
  return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
         QStringLiteral("%1").arg(((micros % 1000) + 1000) % 1000, 3, 10, QChar(u'0'));
}

QCoro::Task<> reportToCrashReporter(std::exception_ptr error, QString errorText, QString stack,
                                    std::optional<ToolkitErrorDetails> details) {
  try {
    const auto reporter = PluginRegistry::instance().get<platform::crash::CrashReporter>();
    // A toolkit error is recorded by type name and text, since its exception was only made to
    // carry the message; other errors are handed over as they are.
    if (details) {
      auto record = reporter->recordError(typeNameOf(error), errorText, stack, QString(), false);
      co_await std::move(record);
    } else {
      auto record = reporter->recordError(error, stack, QString(), true);
      co_await std::move(record);
    }
  } catch (...) {
    qDebug().noquote() << QStringLiteral("Failed to record the error in the crash report: %1")
                              .arg(describeException(std::current_exception()));
  }
}

std::terminate_handler g_previousTerminate = nullptr;

[[noreturn]] void reportThenTerminate() {
  // Null when terminate was called with no exception in flight; nothing is recorded then.
  if (const std::exception_ptr error = std::current_exception()) {
    // The console and the preferences are written synchronously; the process ends right after.
    auto record = recordFlutterError(error, QString::fromLatin1(kPlatformErrorSource));
    Q_UNUSED(record);
  }
  if (g_previousTerminate) g_previousTerminate();
  // A terminate handler must not return, so this ends the process if there was no earlier handler
  // or it came back.
  std::abort();
}

}  // namespace

QString errorStringForLog(const std::exception_ptr& error, const ToolkitErrorDetails* details) {
  if (details && !details->description.isEmpty()) return details->description;
  if (!error) return QStringLiteral("Error (empty toString)");
  try {
    std::rethrow_exception(error);
  } catch (const Error& e) {
    // An Error without a message would leave the report with little to go on, so its type name
    // stands in.
    if (!e.message().isEmpty()) return describeException(error);
    return readableTypeName(typeid(e).name()) + QStringLiteral(" (empty toString)");
  } catch (...) {
    return describeException(error);
  }
}

QString errorReport(const QString& source, const QString& errorText, const QString& stack) {
  // The four texts go in with one arg() call, so a "%2" inside an error text stays as it is and is
  // not taken for a placeholder.
  return QStringLiteral("timestamp: %1\nsource: %2\nerror: %3\nstack:\n%4\n")
      .arg(localIsoNow(), source, errorText, stack);
}

QStringList consoleSlices(const QString& text, int length) {
  QStringList slices;
  // The length must be positive, or the loop never advances. With 10, a text of 25 characters
  // gives slices of 10, 10 and 5; an empty text gives none.
  for (qsizetype at = 0; at < text.size(); at += length) slices.append(text.mid(at, length));
  return slices;
}

void logLarge(const QString& text) {
  for (const QString& slice : consoleSlices(text)) qDebug().noquote() << slice;
}

QCoro::Task<> recordFlutterError(std::exception_ptr error, QString source, QString stack,
                                 std::optional<ToolkitErrorDetails> details) {
  QString errorText;
  QString report;
  try {
    errorText = errorStringForLog(error, details ? &*details : nullptr);
    report = errorReport(source, errorText, stack);
    logLarge(QStringLiteral("LAST_FLUTTER_ERROR_START\n") + report +
             QStringLiteral("\nLAST_FLUTTER_ERROR_END"));
  } catch (...) {
  }
  try {
    // The plug-in itself, not the registry's entry: errors of start-up come before that exists.
    if (!PluginRegistry::instance().get<platform::Preferences>()->setString(
            QString::fromLatin1(kLastErrorPrefKey), report)) {
      // Thrown only to reach the catch below, so that a refused write and a missing plug-in are
      // logged alike.
      throw Error(QString::fromLatin1(errc::kUnavailable),
                  QStringLiteral("the preferences file was not written"));
    }
  } catch (...) {
    qDebug().noquote() << QStringLiteral("Failed to persist last_flutter_error: %1")
                              .arg(describeException(std::current_exception()));
  }
  auto crash = reportToCrashReporter(error, errorText, stack, std::move(details));
  co_await std::move(crash);
}

void configureGlobalErrorHandlers() {
  setErrorSink([](std::exception_ptr error, const QString& source) {
    spawn(recordFlutterError(error, source), QStringLiteral("recordFlutterError"));
  });
  static bool terminateInstalled = false;
  // Installed once: a second set_terminate would return reportThenTerminate itself as the previous
  // handler, and it would then call itself without end.
  if (!terminateInstalled) {
    terminateInstalled = true;
    g_previousTerminate = std::set_terminate(reportThenTerminate);
  }
}

void watchToolkitErrors(QQmlEngine* engine) {
  // Qt has already written each error to the console the usual way; the sink gets it as well.
  QObject::connect(engine, &QQmlEngine::warnings, engine, [](const QList<QQmlError>& errors) {
    for (const QQmlError& qmlError : errors) {
      const QString where =
          qmlError.url().isValid()
              ? QStringLiteral("%1:%2").arg(qmlError.url().toString()).arg(qmlError.line())
              : QString();
      const auto error =
          std::make_exception_ptr(Error(QStringLiteral("qml"), qmlError.description()));
      // QML warnings bring a place but no call stack, so the place is passed as the stack. One
      // signal can carry several errors, and each gets its own report.
      spawn(recordFlutterError(error, QString::fromLatin1(kToolkitErrorSource), where,
                               ToolkitErrorDetails{qmlError.toString(), where}),
            QStringLiteral("recordFlutterError"));
    }
  });
}

}  // namespace mrv
