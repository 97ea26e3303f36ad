#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "backend/password_hash.h"
#include "backend/sqlite_file.h"
#include "platform/auth/auth_backend.h"
#include "platform/caller_identity.h"

namespace mrv::backend {

// What an outside provider's credential proves, once its verifier has checked it.
struct VerifiedIdentity {
  QString providerUid;
  QString email;
  bool emailVerified = false;
  QString displayName;
  QString photoUrl;
  // Apple: the hashed nonce the identity token carries; the credential's raw nonce must match it.
  QString hashedNonce;
};

// Checks a credential of one outside provider (its token signatures, audience, expiry) and says
// whose it is; throws mrv::Error "invalid-credential" when it proves nothing. A provider without a
// verifier cannot sign in here.
class IdentityVerifier {
 public:
  virtual ~IdentityVerifier() = default;
  // Runs on the thread that asks for the sign-in, before verify: fetches what verify needs from
  // outside (the provider's published keys). The default needs nothing.
  virtual QCoro::Task<> prepare(platform::auth::AuthCredential credential) const;
  // Called on the account service's worker thread; `nowMicros` is the time of the request.
  virtual VerifiedIdentity verify(const platform::auth::AuthCredential& credential,
                                  qint64 nowMicros) const = 0;
};

// A password sign-in that a server-side step hands out for an identity it has checked itself (a
// provider without ID tokens): the account's address and a new random password for one sign-in,
// which replaces the one handed out before but never the member's own password.
struct TemporarySignIn {
  QString uid;
  QString email;
  QString password;  // never logged or stored in clear
  bool isNewUser = false;
};

// A message the account service sends: an SMS code or an e-mail link. The embedded backend keeps
// them in its outbox for people to read (`marovine-backend outbox`).
struct OutboxMessage {
  qint64 id = 0;
  qint64 createdAtMillis = 0;
  QString channel;  // "sms" or "email"
  QString recipient;
  QString language;
  QString body;
};

// The accounts of the embedded backend, in tables of the backend file. Synchronous and slow
// (password hashing): one thread at a time, never the interface thread. `nowMicros` is the time of
// the request, taken by the caller from the app's clock.
class Accounts {
 public:
  struct Options {
    PasswordHashCost hashCost = PasswordHashCost::Interactive;
    QHash<QString, std::shared_ptr<const IdentityVerifier>> verifiers;  // by provider id
  };

  // The service's limits.
  static constexpr qint64 kRecentLoginMillis = 5 * 60 * 1000;
  static constexpr qint64 kPhoneCodeLifetimeMillis = 10 * 60 * 1000;
  static constexpr int kPhoneCodeAttempts = 5;
  static constexpr int kPhoneCodesPerHour = 5;
  static constexpr qint64 kActionCodeLifetimeMillis = 24 * 60 * 60 * 1000;
  static constexpr qint64 kIdTokenLifetimeMillis = 60 * 60 * 1000;
  static constexpr int kMinPasswordLength = 6;
  // Guessing passwords: the first wrong ones are answered at once; after kFreePasswordFailures the
  // next attempt waits a second, then twice as long after each further failure (at most
  // kMaxPasswordDelayMillis); at kPasswordFailuresToLock the account answers "too-many-requests",
  // even to the right password, for kPasswordLockMillis or until its password is reset. Failures
  // are forgotten after a right password, at the end of a lock, or kPasswordFailureMemoryMillis
  // after the last one.
  static constexpr int kFreePasswordFailures = 3;
  static constexpr int kPasswordFailuresToLock = 8;
  static constexpr qint64 kMaxPasswordDelayMillis = 16 * 1000;
  static constexpr qint64 kPasswordLockMillis = 15 * 60 * 1000;
  static constexpr qint64 kPasswordFailureMemoryMillis = 60 * 60 * 1000;

  // Opens its own connection to `file` and sets its tables up.
  Accounts(const QString& file, Options options);
  // Works on a connection of the caller's, whose tables setUpSchema has set up.
  Accounts(SqliteFile& db, Options options);

  static void setUpSchema(SqliteFile& db);

  platform::auth::Session createUserWithEmail(const QString& email, const QString& password,
                                              qint64 nowMicros);
  platform::auth::Session signIn(const platform::auth::AuthCredential& credential,
                                 qint64 nowMicros);
  // How long a password sign-in (or re-authentication) for `email` waits before its password is
  // checked; one that comes sooner is answered "too-many-requests". Also "too-many-requests" while
  // the account is locked.
  qint64 passwordAttemptDelayMillis(const QString& email, qint64 nowMicros);
  std::optional<platform::auth::User> resume(const QString& session);
  void signOut(const QString& session);

  platform::auth::User reload(const QString& session);
  platform::auth::User reauthenticate(const QString& session,
                                      const platform::auth::AuthCredential& credential,
                                      qint64 nowMicros);
  platform::auth::User link(const QString& session,
                            const platform::auth::AuthCredential& credential, qint64 nowMicros);
  platform::auth::User unlink(const QString& session, const QString& providerId);
  platform::auth::User updateProfile(const QString& session,
                                     const platform::auth::ProfileUpdate& update);
  platform::auth::User updatePassword(const QString& session, const QString& newPassword,
                                      qint64 nowMicros);
  platform::auth::User updatePhoneNumber(const QString& session,
                                         const platform::auth::AuthCredential& credential,
                                         qint64 nowMicros);
  void deleteUser(const QString& session, qint64 nowMicros);
  platform::auth::IdToken getIdToken(const QString& session, qint64 nowMicros);
  // The uid an ID token stands for, for the backend's other services; "invalid-user-token" when
  // it stands for nobody (unknown, expired, or its session has ended).
  QString verifyIdToken(const QString& idToken, qint64 nowMicros);
  // Who calls the backend's other services (files, callable functions, pushes): the uid its ID
  // token proves. A caller without a token is signed out (empty), whatever uid it names; a token
  // that proves nobody is "unauthenticated". The uid the client names is never taken on trust.
  QString callerUid(const platform::Caller& caller, qint64 nowMicros);

  void sendEmailVerification(const QString& session, const QString& language, qint64 nowMicros);
  void verifyBeforeUpdateEmail(const QString& session, const QString& newEmail,
                               const QString& language, qint64 nowMicros);
  void sendPasswordResetEmail(const QString& email, const QString& language, qint64 nowMicros);
  platform::auth::PhoneCodeSent sendPhoneCode(const QString& phoneNumber,
                                              const QString& resendToken, const QString& language,
                                              qint64 nowMicros);
  void applyActionCode(const QString& code, qint64 nowMicros);
  void confirmPasswordReset(const QString& code, const QString& newPassword, qint64 nowMicros);

  // The account of `identity` at `providerId` (made when there is none, with an address of its
  // own under kTemporaryEmailDomain) and a fresh password for it.
  TemporarySignIn issueTemporaryPassword(const QString& providerId,
                                         const VerifiedIdentity& identity, qint64 nowMicros);
  static constexpr auto kTemporaryEmailDomain = "signin.marovine.invalid";
  // A handed-out password works once, and only shortly after the check that handed it out.
  static constexpr qint64 kOneTimePasswordLifetimeMillis = 10 * 60 * 1000;

  // Oldest first.
  QList<OutboxMessage> outbox();

  // Whether an account signs in with this e-mail address or phone number (for the backend's
  // registration hint, which tells nothing more).
  bool hasAccountWithEmail(const QString& email);
  bool hasAccountWithPhone(const QString& phoneNumber);

 private:
  struct Account {
    QString uid;
    QString email;
    bool emailVerified = false;
    QString passwordHash;
    QString phone;
  };
  struct SessionRow {
    QString uid;
    qint64 signedInAtMillis = 0;
  };
  struct ActionCode {
    QString mode;
    QString uid;
    QString email;
  };

  SessionRow requireSession(const QString& session);
  SessionRow requireRecentSession(const QString& session, qint64 nowMicros);
  enum class By { Email, Phone };
  std::optional<Account> accountBy(By key, const QString& value);
  // Throws "email-already-in-use" when an account other than `uid` has the address.
  void requireEmailFree(const QString& email, const QString& uid);
  // The account that signs in with this identity of an outside provider, if any.
  std::optional<QString> uidOfProvider(const QString& providerId, const QString& providerUid);
  platform::auth::User user(const QString& uid);
  platform::auth::Session startSession(const QString& uid, bool isNewUser, qint64 nowMillis);
  // The phone number a code proves; the code is spent.
  QString redeemPhoneCode(const QString& verificationId, const QString& code, qint64 nowMillis);
  VerifiedIdentity verifyOutside(const platform::auth::AuthCredential& credential,
                                 qint64 nowMicros);
  QString checkPassword(const QString& email, const QString& password,
                        qint64 nowMicros);  // the uid
  // Whether `password` is the live one-time password of `uid`; it is spent when it is.
  bool redeemOneTimePassword(const QString& uid, const QString& password, qint64 nowMillis);
  struct PasswordFailures {
    int count = 0;
    qint64 lastAtMillis = 0;
    qint64 lockedUntilMillis = 0;
    // When the next attempt may be checked.
    qint64 nextAttemptAtMillis() const;
  };
  // The account's wrong passwords that still count; "too-many-requests" while it is locked.
  PasswordFailures requireUnlocked(const QString& uid, qint64 nowMillis);
  void addProvider(const QString& uid, const QString& providerId, const QString& providerUid,
                   const QString& email, const QString& displayName, const QString& photoUrl);
  ActionCode takeActionCode(const QString& code, qint64 nowMillis);
  QString newActionCode(const QString& mode, const QString& uid, const QString& email,
                        qint64 nowMillis);
  // Mails a new action code's link to `email`; `text` has "%1" where the link goes.
  void sendActionLink(const QString& mode, const QString& uid, const QString& email,
                      const QString& language, const QString& text, qint64 nowMillis);
  void send(const QString& channel, const QString& recipient, const QString& language,
            const QString& body, qint64 nowMillis);

  std::unique_ptr<SqliteFile> m_ownFile;
  SqliteFile& m_file;
  Options m_options;
};

}  // namespace mrv::backend
