#pragma once

#include <QString>
#include <memory>

#include "backend/accounts.h"
#include "platform/auth/auth_backend.h"

namespace mrv::backend {

class SerialWorker;

// The account service of the embedded backend: the Accounts tables of the backend file, worked on
// a thread of their own (password hashing takes a good part of a second). Results come back on the
// thread that made this object. The time of each request is read from mrv::clock() when it is
// made; a password sign-in after wrong ones first waits on that clock (Accounts).
class EmbeddedAuth final : public platform::auth::AuthBackend {
 public:
  EmbeddedAuth(QString file, Accounts::Options options = {});
  ~EmbeddedAuth() override;

  QCoro::Task<platform::auth::Session> createUserWithEmail(QString email,
                                                           QString password) override;
  QCoro::Task<platform::auth::Session> signIn(platform::auth::AuthCredential credential) override;
  QCoro::Task<std::optional<platform::auth::User>> resume(QString session) override;
  QCoro::Task<> signOut(QString session) override;
  QCoro::Task<platform::auth::User> reload(QString session) override;
  QCoro::Task<platform::auth::User> reauthenticate(
      QString session, platform::auth::AuthCredential credential) override;
  QCoro::Task<platform::auth::User> link(QString session,
                                         platform::auth::AuthCredential credential) override;
  QCoro::Task<platform::auth::User> unlink(QString session, QString providerId) override;
  QCoro::Task<platform::auth::User> updateProfile(QString session,
                                                  platform::auth::ProfileUpdate update) override;
  QCoro::Task<platform::auth::User> updatePassword(QString session, QString newPassword) override;
  QCoro::Task<platform::auth::User> updatePhoneNumber(
      QString session, platform::auth::AuthCredential phoneCredential) override;
  QCoro::Task<> deleteUser(QString session) override;
  QCoro::Task<platform::auth::IdToken> getIdToken(QString session) override;
  QCoro::Task<> sendEmailVerification(QString session, QString language) override;
  QCoro::Task<> verifyBeforeUpdateEmail(QString session, QString newEmail,
                                        QString language) override;
  QCoro::Task<> sendPasswordResetEmail(QString email, QString language) override;
  QCoro::Task<platform::auth::PhoneCodeSent> sendPhoneCode(QString phoneNumber, QString resendToken,
                                                           QString language) override;
  QCoro::Task<> applyActionCode(QString code) override;
  QCoro::Task<> confirmPasswordReset(QString code, QString newPassword) override;

  // For the backend's steps (Accounts::issueTemporaryPassword).
  QCoro::Task<TemporarySignIn> issueTemporaryPassword(QString providerId,
                                                      VerifiedIdentity identity);
  // For the backend's other services: whose sign-in an ID token proves.
  QCoro::Task<QString> verifyIdToken(QString idToken);
  // The uid a caller proves (Accounts::callerUid): empty when signed out, "unauthenticated" for a
  // token that proves nobody.
  QCoro::Task<QString> callerUid(platform::Caller caller);

 private:
  // Waits as long as the account's wrong passwords say before a password is checked.
  QCoro::Task<> slowPasswordGuesses(const platform::auth::AuthCredential& credential);
  // What an outside provider's verifier fetches before its check (the provider's keys).
  QCoro::Task<> prepareOutside(const platform::auth::AuthCredential& credential);
  template <class T>
  QCoro::Task<T> run(std::function<T(Accounts&)> work);

  Accounts::Options m_options;
  std::unique_ptr<SerialWorker> m_worker;
};

}  // namespace mrv::backend
