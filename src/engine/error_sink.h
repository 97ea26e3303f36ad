#pragma once

#include <QString>
#include <exception>
#include <functional>

namespace mrv {

// Where every uncaught failure ends: detached tasks, the UI toolkit and start-up. The app shell
// installs the real sink (report framing, preferences, crash reporter); until then failures are
// written to the log.
using ErrorSinkHandler = std::function<void(std::exception_ptr error, const QString& source)>;

// Source name of failures that escape work started from the app's guarded start-up.
inline constexpr auto kGuardedZoneSource = "runZonedGuarded";

void setErrorSink(ErrorSinkHandler handler);
// Never throws: a failing handler is logged and swallowed.
void reportError(std::exception_ptr error,
                 const QString& source = QString::fromLatin1(kGuardedZoneSource));

}  // namespace mrv
