#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

#include "app/models/person.h"

namespace mrv {

// The signed-in authentication user, as the guards see it.
struct SignedInUser {
  QString uid;
  // Absent or empty for an account without an e-mail address.
  std::optional<QString> email;
  bool emailVerified = false;
};

// What the route guards read of the session at each decision: the authentication user, the
// loaded member record and the profile-ready hint. The member service implements it.
class GuardSession {
 public:
  virtual ~GuardSession() = default;
  virtual std::optional<SignedInUser> authUser() const = 0;
  // None while the member record is not loaded yet.
  virtual std::optional<models::Person> currentMember() const = 0;
  virtual bool profileReadyHint() const = 0;
  // Signs out an authentication user whose member record never loads.
  virtual QCoro::Task<> ensureSignedOutIfZombie() = 0;
};

}  // namespace mrv
