/*
 * Builds the credentials that sign-in, link and re-authentication take, and looks up whether an
 * account has a given provider. Each factory starts from an empty credential, sets the provider id
 * and fills in just the fields that provider uses, so the rest stay empty texts. Nothing is
 * validated here: empty arguments are copied in as they are.
 */
#include "platform/auth/auth_types.h"

namespace mrv::platform::auth {

bool User::hasProvider(const QString& providerId) const {
  for (const UserInfo& info : providerData) {
    if (info.providerId == providerId) return true;
  }
  return false;
}

AuthCredential AuthCredential::emailPassword(const QString& email, const QString& password) {
  AuthCredential c;
  c.providerId = QLatin1String(kPasswordProvider);
  c.email = email;
  c.password = password;
  return c;
}

AuthCredential AuthCredential::phone(const QString& verificationId, const QString& smsCode) {
  AuthCredential c;
  c.providerId = QLatin1String(kPhoneProvider);
  c.verificationId = verificationId;
  c.smsCode = smsCode;
  return c;
}

AuthCredential AuthCredential::google(const QString& idToken, const QString& accessToken) {
  AuthCredential c;
  c.providerId = QLatin1String(kGoogleProvider);
  c.idToken = idToken;
  c.accessToken = accessToken;
  return c;
}

AuthCredential AuthCredential::apple(const QString& idToken, const QString& authorizationCode,
                                     const QString& rawNonce) {
  AuthCredential c;
  c.providerId = QLatin1String(kAppleProvider);
  c.idToken = idToken;
  // The credential has no field for an authorisation code, so readers of accessToken must look at
  // providerId first.
  c.accessToken = authorizationCode;
  c.rawNonce = rawNonce;
  return c;
}

AuthCredential AuthCredential::facebook(const QString& accessToken) {
  AuthCredential c;
  c.providerId = QLatin1String(kFacebookProvider);
  c.accessToken = accessToken;
  return c;
}

}  // namespace mrv::platform::auth
