/*
 * Passes each account call unchanged to the backend given at construction and returns that
 * backend's own task. A derived double changes one call by overriding it, and the rest still reach
 * the inner backend. Calls the inner backend makes on itself do not come back through the double:
 * overriding reload() does not alter what the inner updateProfile() does.
 */
#pragma once

#include <memory>

#include "platform/auth/auth_backend.h"

namespace mrv::test {

// Hands every call on to another account service: a test's double derives from it and overrides
// only the calls it refuses or answers otherwise.
class ForwardingAuthBackend : public platform::auth::AuthBackend {
 public:
  using Session = platform::auth::Session;
  using User = platform::auth::User;
  using AuthCredential = platform::auth::AuthCredential;

  // The pointer is not checked here and every method dereferences it, so it must not be null.
  explicit ForwardingAuthBackend(std::shared_ptr<platform::auth::AuthBackend> inner)
      : m_inner(std::move(inner)) {}

  // An ordinary function, not a coroutine: the caller awaits the inner task itself, so its result
  // or exception arrives untouched. The parameters are this call's own copies, which is why they
  // can be moved on.
  QCoro::Task<Session> createUserWithEmail(QString email, QString password) override {
    return m_inner->createUserWithEmail(std::move(email), std::move(password));
  }
  QCoro::Task<Session> signIn(AuthCredential credential) override {
    return m_inner->signIn(std::move(credential));
  }
  QCoro::Task<std::optional<User>> resume(QString session) override {
    return m_inner->resume(std::move(session));
  }
  // Returning a Task<> works here because nothing is awaited; an override that uses co_await
  // becomes a coroutine and must end with co_return instead.
  QCoro::Task<> signOut(QString session) override { return m_inner->signOut(std::move(session)); }
  QCoro::Task<User> reload(QString session) override { return m_inner->reload(std::move(session)); }
  QCoro::Task<User> reauthenticate(QString session, AuthCredential credential) override {
    return m_inner->reauthenticate(std::move(session), std::move(credential));
  }
  QCoro::Task<User> link(QString session, AuthCredential credential) override {
    return m_inner->link(std::move(session), std::move(credential));
  }
  QCoro::Task<User> unlink(QString session, QString providerId) override {
    return m_inner->unlink(std::move(session), std::move(providerId));
  }
  QCoro::Task<User> updateProfile(QString session, platform::auth::ProfileUpdate update) override {
    return m_inner->updateProfile(std::move(session), std::move(update));
  }
  QCoro::Task<User> updatePassword(QString session, QString newPassword) override {
    return m_inner->updatePassword(std::move(session), std::move(newPassword));
  }
  QCoro::Task<User> updatePhoneNumber(QString session, AuthCredential phoneCredential) override {
    return m_inner->updatePhoneNumber(std::move(session), std::move(phoneCredential));
  }
  QCoro::Task<> deleteUser(QString session) override {
    return m_inner->deleteUser(std::move(session));
  }
  QCoro::Task<platform::auth::IdToken> getIdToken(QString session) override {
    return m_inner->getIdToken(std::move(session));
  }
  QCoro::Task<> sendEmailVerification(QString session, QString language) override {
    return m_inner->sendEmailVerification(std::move(session), std::move(language));
  }
  // All three arguments are QString, so the compiler would not notice two of them swapped; keep
  // the order the same in both calls.
  QCoro::Task<> verifyBeforeUpdateEmail(QString session, QString newEmail,
                                        QString language) override {
    return m_inner->verifyBeforeUpdateEmail(std::move(session), std::move(newEmail),
                                            std::move(language));
  }
  QCoro::Task<> sendPasswordResetEmail(QString email, QString language) override {
    return m_inner->sendPasswordResetEmail(std::move(email), std::move(language));
  }
  QCoro::Task<platform::auth::PhoneCodeSent> sendPhoneCode(QString phoneNumber, QString resendToken,
                                                           QString language) override {
    return m_inner->sendPhoneCode(std::move(phoneNumber), std::move(resendToken),
                                  std::move(language));
  }
  // No session comes with this call or the next, so an override can tell callers apart only by the
  // code.
  QCoro::Task<> applyActionCode(QString code) override {
    return m_inner->applyActionCode(std::move(code));
  }
  QCoro::Task<> confirmPasswordReset(QString code, QString newPassword) override {
    return m_inner->confirmPasswordReset(std::move(code), std::move(newPassword));
  }

 protected:
  // Protected so that an override can refuse some calls and still hand the others on through it.
  // Shared ownership keeps the inner backend alive as long as this object.
  std::shared_ptr<platform::auth::AuthBackend> m_inner;
};

}  // namespace mrv::test
