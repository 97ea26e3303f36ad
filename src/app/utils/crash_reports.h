#pragma once

#include <QString>

namespace mrv {

// Records a non-fatal error with the crash reporter plug-in, without waiting. A host without a
// crash reporter ("not implemented") and a failing report are both ignored: reporting must
// never add a failure of its own.
void recordNonFatalError(const QString& description, const QString& stackTrace);

// Names the member in the reports from now on; nothing on a host without a crash reporter.
void setCrashReportUserIdentifier(const QString& uid);

}  // namespace mrv
