/*
 * Runs a callable function's server-side step by name: the payload is decoded, the caller's uid is
 * replaced by the one the account service verifies, and the step's answer is encoded again. A step
 * has to be registered before a call names it, or the call ends in kNotFound. Errors with a
 * callable code pass through; a step's other failures are logged here and reach the app as
 * "internal".
 */
#include "backend/function_host.h"

#include <QDebug>

#include "backend/embedded_auth.h"
#include "engine/error.h"

namespace mrv::backend {

FunctionHost::FunctionHost(platform::store::DocumentStore store, std::shared_ptr<PushQueue> push,
                           std::shared_ptr<EmbeddedAuth> accounts)
    : m_store(std::move(store)), m_push(std::move(push)), m_accounts(std::move(accounts)) {}

// Registering a name a second time replaces its step.
void FunctionHost::registerStep(const QString& name, Step step) {
  m_steps.emplace(name, std::move(step));
}

QCoro::Task<QByteArray> FunctionHost::invoke(platform::Caller caller, QString name,
                                             QByteArray payloadJson) {
  const auto it = m_steps.constFind(name);
  if (it == m_steps.constEnd()) {
    throw Error(errc::kNotFound, QStringLiteral("no callable function named \"%1\"").arg(name));
  }
  // The copy also keeps a coroutine lambda's captures alive until its task ends, since they live
  // in the function object.
  const Step step = *it;  // the table may change while the step runs
  QVariant data;
  try {
    data = platform::functions::decodeCallableData(payloadJson);
  } catch (const Error& e) {
    // Whatever code the decoder used, the app gets kInvalidArgument with the decoder's message.
    throw Error(errc::kInvalidArgument, e.message());
  }
  // Steps see only what the token proves.
  auto verifying = m_accounts->callerUid(caller);
  caller.uid = co_await std::move(verifying);
  // Without a proven uid the token goes too, so a step cannot take it for an identity.
  if (caller.uid.isEmpty()) caller.idToken.clear();
  QVariant answer;
  try {
    auto running = step(CallContext{std::move(caller), m_store, m_push}, std::move(data));
    answer = co_await running;
  } catch (const Error& e) {
    if (platform::functions::isCallableErrorCode(e.code())) throw;
    qWarning().noquote() << "Callable" << name << "failed:" << e.what();
    throw Error(errc::kInternal, QStringLiteral("internal"));
  } catch (const std::exception& e) {
    // Like a hosted backend, the app learns nothing of an unexpected failure's details.
    qWarning().noquote() << "Callable" << name << "failed:" << e.what();
    throw Error(errc::kInternal, QStringLiteral("internal"));
  }
  co_return platform::functions::encodeCallableData(answer);
}

}  // namespace mrv::backend
