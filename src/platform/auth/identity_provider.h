#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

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
