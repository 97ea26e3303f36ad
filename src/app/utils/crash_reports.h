#pragma once

#include <QString>

namespace mrv {

// Records a non-fatal error with the crash reporter plug-in, without waiting. A host without a
// crash reporter ("not implemented") and a failing report are both ignored: reporting must
// never add a failure of its own.
void recordNonFatalError(const QString& description, const QString& stackTrace);

// The calling thread's stack, one frame a line (the caller first), as far as the program's symbols
// name the frames; empty where the platform cannot tell.
QString currentStackTrace();

// Names the member in the reports from now on; nothing on a host without a crash reporter.
void setCrashReportUserIdentifier(const QString& uid);

}  // namespace mrv
