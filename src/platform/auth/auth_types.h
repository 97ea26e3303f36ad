#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace mrv::platform::auth {

// Provider ids as the sign-in paths compare them.
inline constexpr auto kPasswordProvider = "password";
inline constexpr auto kPhoneProvider = "phone";
inline constexpr auto kGoogleProvider = "google.com";
inline constexpr auto kAppleProvider = "apple.com";
inline constexpr auto kFacebookProvider = "facebook.com";
// Signs in through a server-side check of the login widget's data, with a password it hands out.
inline constexpr auto kTelegramProvider = "telegram.org";

// One way the account can sign in, as the account's provider list shows it.
struct UserInfo {
  QString providerId;
  QString uid;  // the account's id at that provider (the address for "password", the number for
                // "phone")
  QString email;
  QString phoneNumber;
  QString displayName;
  QString photoUrl;
  bool operator==(const UserInfo&) const = default;
};

// The signed-in account as the client sees it after the last sign-in or reload.
struct User {
  QString uid;
  QString email;  // empty when the account has none
  bool emailVerified = false;
  QString phoneNumber;
  QString displayName;
  QString photoUrl;
  QList<UserInfo> providerData;
  qint64 createdAtMillis = 0;
  qint64 lastSignInAtMillis = 0;

  bool hasProvider(const QString& providerId) const;
  bool operator==(const User&) const = default;
};

// Proof of an identity, handed to sign-in, link and re-authentication. Build it with the
// factories below; which fields count depends on the provider.
struct AuthCredential {
  QString providerId;
  QString email;           // password
  QString password;        // password; never logged or stored
  QString verificationId;  // phone
  QString smsCode;         // phone
  QString idToken;         // outside providers
  QString accessToken;     // outside providers (Apple: the authorisation code)
  QString rawNonce;        // Apple: the nonce whose SHA-256 the identity token carries

  static AuthCredential emailPassword(const QString& email, const QString& password);
  static AuthCredential phone(const QString& verificationId, const QString& smsCode);
  static AuthCredential google(const QString& idToken, const QString& accessToken);
  static AuthCredential apple(const QString& idToken, const QString& authorizationCode,
                              const QString& rawNonce);
  static AuthCredential facebook(const QString& accessToken);
};

struct SignInResult {
  User user;
  bool isNewUser = false;
};

// A profile change: an absent field stays as it is; an empty text clears it.
struct ProfileUpdate {
  std::optional<QString> displayName;
  std::optional<QString> photoUrl;
};

}  // namespace mrv::platform::auth
