#pragma once

#include <QHash>
#include <QVariant>
#include <functional>
#include <memory>

#include "platform/functions/callable_functions.h"
#include "platform/store/document_store.h"

namespace mrv::backend {

class EmbeddedAuth;
class PushQueue;

// What a server-side step gets besides its payload: who called (the uid its ID token proves; empty
// for a signed-out visitor), the documents (with the backend's own rights: the step checks its
// caller itself) and the push sender.
struct CallContext {
  platform::Caller caller;
  platform::store::DocumentStore store;
  std::shared_ptr<PushQueue> push;
};

// The server-side steps of the callable functions, by name. A step answers with a JSON-like value
// or fails with mrv::Error and a callable code; any other failure reaches the app as "internal",
// without its text. A call whose ID token proves nobody fails with "unauthenticated" before any
// step runs.
class FunctionHost final : public platform::functions::FunctionsBackend {
 public:
  using Step = std::function<QCoro::Task<QVariant>(CallContext context, QVariant data)>;

  // `accounts` verifies the callers' ID tokens.
  FunctionHost(platform::store::DocumentStore store, std::shared_ptr<PushQueue> push,
               std::shared_ptr<EmbeddedAuth> accounts);

  void registerStep(const QString& name, Step step);

  QCoro::Task<QByteArray> invoke(platform::Caller caller, QString name,
                                 QByteArray payloadJson) override;

 private:
  platform::store::DocumentStore m_store;
  std::shared_ptr<PushQueue> m_push;
  std::shared_ptr<EmbeddedAuth> m_accounts;
  QHash<QString, Step> m_steps;
};

}  // namespace mrv::backend
