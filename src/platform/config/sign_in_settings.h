#pragma once

#include <QString>

#include "platform/auth/loopback_sign_in.h"
#include "platform/auth/telegram_login.h"

namespace mrv::platform {

// Who the app signs in with: each outside provider's issuer and the app's client id there (and a
// client secret where the provider wants one), and the messenger login bot's id. None is built
// in: a provider missing here is not offered. Read from a JSON file that only its user may read or
// write (it may hold client secrets), of the form
//   {"google": {"issuer": "...", "client_id": "...", "client_secret": "..."},
//    "apple": {...}, "facebook": {...}, "telegram": {"bot_id": "..."}}
// Secrets are never logged.
struct SignInSettings {
  auth::OidcClientSettings google;
  auth::OidcClientSettings apple;
  auth::OidcClientSettings facebook;
  auth::TelegramLoginSettings telegram;

  // "<the user's configuration folder>/marovine/sign_in.json".
  static QString defaultPath();
  // Nothing set when the file is missing, unreadable, no JSON object, or open to other users.
  static SignInSettings readFrom(const QString& path);
};

}  // namespace mrv::platform
