#include "platform/auth/auth_caller_identity.h"

#include "engine/plugin_registry.h"
#include "platform/auth/auth.h"

namespace mrv::platform::auth {

QCoro::Task<Caller> AuthCallerIdentity::currentCaller() {
  const std::shared_ptr<Auth> auth = PluginRegistry::instance().tryGet<Auth>();
  if (!auth || !auth->currentUser()) co_return Caller{};
  const QString uid = auth->currentUser()->uid;
  auto token = auth->getIdToken();
  const QString idToken = co_await std::move(token);
  co_return Caller{uid, idToken};
}

}  // namespace mrv::platform::auth
