#pragma once

#include <QStringList>

#include "app/navigation/guard_session.h"

namespace mrv::test {

// The session the guards read, set by hand. Signing out a zombie drops the authentication user.
class FakeGuardSession : public GuardSession {
 public:
  std::optional<SignedInUser> authUser() const override { return user; }
  std::optional<models::Person> currentMember() const override { return member; }
  bool profileReadyHint() const override { return hint; }
  QCoro::Task<> ensureSignedOutIfZombie() override {
    ++zombieSignOuts;
    user.reset();
    co_return;
  }

  // A verified e-mail user with a complete member record.
  void signInComplete(const QString& uid = QStringLiteral("u1")) {
    user = verifiedUser(uid);
    member = completeMember(uid);
  }

  static SignedInUser verifiedUser(const QString& uid = QStringLiteral("u1")) {
    return SignedInUser{
        .uid = uid, .email = QStringLiteral("ann@example.com"), .emailVerified = true};
  }
  static models::Person completeMember(const QString& uid = QStringLiteral("u1")) {
    models::Person person;
    person.uid = uid;
    person.username = QStringLiteral("Ann");
    person.photos = {QStringLiteral("https://files.example/ann.jpg")};
    return person;
  }

  std::optional<SignedInUser> user;
  std::optional<models::Person> member;
  bool hint = false;
  int zombieSignOuts = 0;
};

}  // namespace mrv::test
