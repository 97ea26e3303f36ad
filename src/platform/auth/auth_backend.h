#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

#include "platform/auth/auth_types.h"

namespace mrv::platform::auth {

// A signed-in session: an opaque token that stands for the sign-in (never the password) and the
// account it belongs to.
struct Session {
  QString token;
  User user;
  bool isNewUser = false;
};

struct PhoneCodeSent {
  QString verificationId;
  QString resendToken;  // hand it to the next request for the same number to replace this code
};

struct IdToken {
  QString token;
  qint64 expiresAtMillis = 0;
};

// What the client API needs of an account service: the embedded backend file, or later a hosted
// one. Operations on the signed-in account name it by its session token; one whose session has
// ended fails with "user-token-expired". Everything completes on the calling thread; errors are
// mrv::Error with the codes of auth_types.h.
class AuthBackend {
 public:
  virtual ~AuthBackend() = default;

  virtual QCoro::Task<Session> createUserWithEmail(QString email, QString password) = 0;
  // Signs in with any credential; a phone or outside-provider credential of an unknown identity
  // creates the account (isNewUser).
  virtual QCoro::Task<Session> signIn(AuthCredential credential) = 0;
  // The account of a session kept from an earlier run, or nothing when that session has ended.
  virtual QCoro::Task<std::optional<User>> resume(QString session) = 0;
  virtual QCoro::Task<> signOut(QString session) = 0;

  virtual QCoro::Task<User> reload(QString session) = 0;
  // Proves the sign-in again; sensitive changes need a recent one.
  virtual QCoro::Task<User> reauthenticate(QString session, AuthCredential credential) = 0;
  virtual QCoro::Task<User> link(QString session, AuthCredential credential) = 0;
  virtual QCoro::Task<User> unlink(QString session, QString providerId) = 0;
  virtual QCoro::Task<User> updateProfile(QString session, ProfileUpdate update) = 0;
  virtual QCoro::Task<User> updatePassword(QString session, QString newPassword) = 0;
  virtual QCoro::Task<User> updatePhoneNumber(QString session, AuthCredential phoneCredential) = 0;
  virtual QCoro::Task<> deleteUser(QString session) = 0;
  virtual QCoro::Task<IdToken> getIdToken(QString session) = 0;

  // Messages to the member; `language` is the message language tag (empty: the default).
  virtual QCoro::Task<> sendEmailVerification(QString session, QString language) = 0;
  virtual QCoro::Task<> verifyBeforeUpdateEmail(QString session, QString newEmail,
                                                QString language) = 0;
  virtual QCoro::Task<> sendPasswordResetEmail(QString email, QString language) = 0;
  virtual QCoro::Task<PhoneCodeSent> sendPhoneCode(QString phoneNumber, QString resendToken,
                                                   QString language) = 0;

  // What following a link of an e-mail does: verify an address, change it, or set a new password.
  virtual QCoro::Task<> applyActionCode(QString code) = 0;
  virtual QCoro::Task<> confirmPasswordReset(QString code, QString newPassword) = 0;
};

}  // namespace mrv::platform::auth
