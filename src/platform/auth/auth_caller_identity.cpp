#include "platform/auth/auth_caller_identity.h"

#include "engine/plugin_registry.h"
#include "platform/auth/auth.h"

namespace mrv::platform::auth {

QCoro::Task<Caller> AuthCallerIdentity::currentCaller() {
  PluginRegistry& plugins = PluginRegistry::instance();
  if (!plugins.has<Auth>()) co_return Caller{};
  const std::shared_ptr<Auth> auth = plugins.get<Auth>();
  if (!auth->currentUser()) co_return Caller{};
  const QString uid = auth->currentUser()->uid;
  auto token = auth->getIdToken();
  const QString idToken = co_await std::move(token);
  co_return Caller{uid, idToken};
}

}  // namespace mrv::platform::auth
