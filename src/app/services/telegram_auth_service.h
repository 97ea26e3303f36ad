#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "engine/service_registry.h"

namespace mrv {

namespace platform::auth {
class Auth;
}
namespace platform::functions {
class CallableFunctions;
}

struct TelegramLoginResult {
  bool success = false;
  bool isNewUser = false;
  bool needsProfile = false;
  std::optional<QString> error;  // absent on success
};

// The messenger sign-in's server check and the sign-in it hands out: the login data goes to the
// backend step `verifyTelegramLogin`, which checks it with the bot's token and answers with the
// account and a password for this sign-in; that password is used for the sign-in call only and is
// never logged, shown or stored. Neither the login data nor the answer is logged.
class TelegramAuthService : public Service {
 public:
  TelegramAuthService(std::shared_ptr<platform::functions::CallableFunctions> functions,
                      std::shared_ptr<platform::auth::Auth> auth);
  // The registered instance.
  static TelegramAuthService& to();
  // From the plug-ins: the callable functions and the account service.
  static std::shared_ptr<TelegramAuthService> fromPlugins();

  // Never fails outward: a failure is a result with its error text.
  QCoro::Task<TelegramLoginResult> loginWithTelegram(QVariantMap authData);

 private:
  std::shared_ptr<platform::functions::CallableFunctions> m_functions;
  std::shared_ptr<platform::auth::Auth> m_auth;
};

}  // namespace mrv
