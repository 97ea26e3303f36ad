#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>
#include <chrono>
#include <memory>

#include "platform/caller_identity.h"

namespace mrv::platform::functions {

// Whether `code` is one a callable may answer with; anything else reaches the app as "internal".
bool isCallableErrorCode(const QString& code);

// Where the server-side steps run: the embedded backend, or later a hosted service. The payload
// and the answer travel as JSON text, as they would over the wire. The backend takes the caller
// from its ID token alone: a caller without one is signed out, one whose token proves nobody is
// "unauthenticated".
class FunctionsBackend {
 public:
  virtual ~FunctionsBackend() = default;
  virtual QCoro::Task<QByteArray> invoke(Caller caller, QString name, QByteArray payloadJson) = 0;
};

struct CallableOptions {
  // The hosted default; features that need less or more say so.
  std::chrono::milliseconds timeout{70000};
};

// Calls server-side steps by name with a JSON-like payload (maps, lists, texts, numbers, booleans,
// null) and gives their JSON-like answer. Failures are mrv::Error with the codes above; a call that
// outlasts its time-out fails with "deadline-exceeded" (the step itself runs on to its end).
class CallableFunctions {
 public:
  static constexpr const char* kInterfaceId = "marovine.callable_functions";

  CallableFunctions(std::shared_ptr<FunctionsBackend> backend,
                    std::shared_ptr<CallerIdentity> identity);

  QCoro::Task<QVariant> call(QString name, QVariant data = {}, CallableOptions options = {}) const;

 private:
  std::shared_ptr<FunctionsBackend> m_backend;
  std::shared_ptr<CallerIdentity> m_identity;
};

// The JSON form of a payload or answer, and back.
QByteArray encodeCallableData(const QVariant& data);
QVariant decodeCallableData(const QByteArray& json);

}  // namespace mrv::platform::functions
