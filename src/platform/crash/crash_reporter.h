#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace mrv::platform {

// The crash reporter: records errors (fatal or not) for the developers. A host without one
// leaves the interface unprovided, and callers treat that as "not implemented" and go on.
class CrashReporter {
 public:
  static constexpr const char* kInterfaceId = "marovine.crash";

  virtual ~CrashReporter() = default;

  // `description` is the error's type and text, `stackTrace` may be empty.
  virtual QCoro::Task<> recordError(QString description, QString stackTrace, bool fatal) = 0;
};

}  // namespace mrv::platform
