/*
 * Answers each guard question from whatever the registry holds at that moment, so a question asked
 * before a service is registered gets an empty, false or do-nothing answer instead of an error.
 */
#include "app/services/user_guard_session.h"

#include "app/services/launch_hints_service.h"
#include "app/services/user_service.h"
#include "engine/plugin_registry.h"
#include "engine/service_registry.h"
#include "platform/auth/auth.h"

namespace mrv {

UserGuardSession::UserGuardSession(ServiceRegistry& registry) : m_registry(registry) {}

std::optional<SignedInUser> UserGuardSession::authUser() const {
  const UserService* service = m_registry.tryFind<UserService>();
  // Until the member session is registered, auth comes straight from the plugin registry. Once it
  // is, its own auth counts, even when that is null.
  const auto auth =
      service ? service->auth() : PluginRegistry::instance().tryGet<platform::auth::Auth>();
  if (!auth || !auth->currentUser()) return std::nullopt;
  const platform::auth::User& user = *auth->currentUser();
  // An empty email becomes none, so callers have one way to see that it is missing.
  return SignedInUser{user.uid,
                      user.email.isEmpty() ? std::nullopt : std::optional<QString>(user.email),
                      user.emailVerified};
}

std::optional<models::Person> UserGuardSession::currentMember() const {
  const UserService* service = m_registry.tryFind<UserService>();
  return service ? service->current() : std::nullopt;
}

bool UserGuardSession::profileReadyHint() const {
  const LaunchHintsService* hints = m_registry.tryFind<LaunchHintsService>();
  return hints && hints->profileReadyHint();
}

QCoro::Task<> UserGuardSession::ensureSignedOutIfZombie() {
  if (UserService* service = m_registry.tryFind<UserService>()) {
    auto check = service->ensureSignedOutIfZombie();
    co_await std::move(check);
  }
}

}  // namespace mrv
