/*
 * Supplies the signed-in account's uid and ID token, looking up Auth in the plugin registry on
 * each call instead of keeping state of its own.
 */
#include "platform/auth/auth_caller_identity.h"

#include "engine/plugin_registry.h"
#include "platform/auth/auth.h"

namespace mrv::platform::auth {

QCoro::Task<Caller> AuthCallerIdentity::currentCaller() {
  return caller(false);
}

QCoro::Task<Caller> AuthCallerIdentity::refreshedCaller() {
  return caller(true);
}

// An empty optional means not known yet, an empty string means nobody is signed in.
std::optional<QString> AuthCallerIdentity::knownUid() const {
  const std::shared_ptr<Auth> auth = PluginRegistry::instance().tryGet<Auth>();
  if (!auth) return QString();
  // Until the kept session is resumed, who is signed in is not known yet.
  if (!auth->isReady()) return std::nullopt;
  return auth->currentUser() ? auth->currentUser()->uid : QString();
}

QCoro::Task<Caller> AuthCallerIdentity::caller(bool forceRefresh) {
  const std::shared_ptr<Auth> auth = PluginRegistry::instance().tryGet<Auth>();
  if (!auth || !auth->currentUser()) co_return Caller{};
  // Copied before the await, during which the current user may change.
  const QString uid = auth->currentUser()->uid;
  auto token = auth->getIdToken(forceRefresh);
  const QString idToken = co_await std::move(token);
  co_return Caller{uid, idToken};
}

}  // namespace mrv::platform::auth
