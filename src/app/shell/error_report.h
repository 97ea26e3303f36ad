#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <exception>
#include <optional>

class QQmlEngine;

namespace mrv {

// Where every uncaught failure of the app ends: the framed report on the console, the last report
// in the preferences (so it can be read after a crash) and the crash reporter.

inline constexpr auto kLastErrorPrefKey = "last_flutter_error";
inline constexpr auto kToolkitErrorSource = "FlutterError";
inline constexpr auto kPlatformErrorSource = "PlatformDispatcher";
inline constexpr int kConsoleSliceLength = 800;

// What the view toolkit says of an error it caught (a QML error): its own description and, when
// it knows one, where it happened.
struct ToolkitErrorDetails {
  QString description;
  QString stack;
};

// The toolkit's description when there is one, else the error's own text, else its type name
// followed by " (empty toString)".
QString errorStringForLog(const std::exception_ptr& error,
                          const ToolkitErrorDetails* details = nullptr);

// The five-line report kept under "last_flutter_error", each line ended by a line feed; the time
// is the app clock's local time.
QString errorReport(const QString& source, const QString& errorText, const QString& stack);

// `text` in console lines of at most `length` characters, in order.
QStringList consoleSlices(const QString& text, int length = kConsoleSliceLength);
void logLarge(const QString& text);

// The sink itself. Never fails: each of its three outputs is tried on its own. The console lines
// are written before the first suspension, so a caller that cannot wait still gets them.
QCoro::Task<> recordFlutterError(std::exception_ptr error, QString source, QString stack = {},
                                 std::optional<ToolkitErrorDetails> details = std::nullopt);

// Sends failures of detached work (the engine's error sink) and uncaught C++ exceptions (before
// the process ends) to recordFlutterError. Errors of the view toolkit follow once an engine is
// watched.
void configureGlobalErrorHandlers();
void watchToolkitErrors(QQmlEngine* engine);

}  // namespace mrv
