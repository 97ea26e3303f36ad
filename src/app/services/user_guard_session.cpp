#include "app/services/user_guard_session.h"

#include "app/services/user_service.h"
#include "engine/plugin_registry.h"
#include "engine/service_registry.h"
#include "platform/auth/auth.h"

namespace mrv {

UserGuardSession::UserGuardSession(Locator locate) : m_locate(std::move(locate)) {
  if (!m_locate) m_locate = [] { return ServiceRegistry::instance().tryFind<UserService>(); };
}

std::optional<SignedInUser> UserGuardSession::authUser() const {
  UserService* service = m_locate();
  const auto auth =
      service ? service->auth() : PluginRegistry::instance().tryGet<platform::auth::Auth>();
  if (!auth || !auth->currentUser()) return std::nullopt;
  const platform::auth::User& user = *auth->currentUser();
  return SignedInUser{user.uid,
                      user.email.isEmpty() ? std::nullopt : std::optional<QString>(user.email),
                      user.emailVerified};
}

std::optional<models::Person> UserGuardSession::currentMember() const {
  UserService* service = m_locate();
  return service ? service->current() : std::nullopt;
}

bool UserGuardSession::profileReadyHint() const {
  return UserService::profileReadyHint;
}

QCoro::Task<> UserGuardSession::ensureSignedOutIfZombie() {
  if (UserService* service = m_locate()) {
    auto check = service->ensureSignedOutIfZombie();
    co_await std::move(check);
  }
}

}  // namespace mrv
