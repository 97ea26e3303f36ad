#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <chrono>

#include "platform/auth/auth_types.h"

namespace mrv::platform::auth {

// A sign-in client of an outside identity provider: it asks the member to sign in with the
// provider and hands back the provider's credential, which Auth then signs in or links. Each
// provider is its own plug-in interface; a host without that provider's client answers the lookup
// with "not implemented".
class IdentityProvider {
 public:
  virtual ~IdentityProvider() = default;

  struct Request {
    QStringList scopes;
    // The SHA-256 (64 lower-case hex digits) of the raw nonce that the credential is bound to;
    // empty: the client makes its own and puts the raw nonce into the credential.
    QString hashedNonce;
    // What the browser shows once the sign-in has come back to the app (desktop clients).
    QString returnPageText;
    // How the provider hands its answer back: empty for the address's query, "form_post" for a
    // form the browser posts (providers that send names and addresses back that way).
    QString responseMode;
    // How long the member has; at its end the sign-in fails with "deadline-exceeded". Zero: the
    // client's own limit, after which the member counts as gone ("cancelled").
    std::chrono::milliseconds timeout{0};
  };

  // The credential, or an error: the provider's own codes, or "unavailable" when its client
  // cannot reach the provider. A member who cancels fails with "cancelled".
  virtual QCoro::Task<AuthCredential> signIn(Request request) = 0;
  virtual QCoro::Task<> signOut() = 0;
  // Ends a sign-in under way, which then fails with "cancelled".
  virtual void cancel() {}
};

class GoogleSignIn : public IdentityProvider {
 public:
  static constexpr const char* kInterfaceId = "marovine.google_sign_in";
};

class AppleSignIn : public IdentityProvider {
 public:
  static constexpr const char* kInterfaceId = "marovine.apple_sign_in";
};

class FacebookSignIn : public IdentityProvider {
 public:
  static constexpr const char* kInterfaceId = "marovine.facebook_sign_in";
};

}  // namespace mrv::platform::auth
