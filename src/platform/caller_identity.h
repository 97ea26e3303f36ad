#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace mrv::platform {

// Who is calling a cloud service: the signed-in member's uid (empty when nobody is signed in) and
// the ID token that proves it to a hosted backend.
struct Caller {
  QString uid;
  QString idToken;

  bool signedIn() const { return !uid.isEmpty(); }
};

// What the cloud clients (file storage, callable functions) ask for the current caller. The
// authentication layer implements it (AuthCallerIdentity); tests use a FixedCallerIdentity.
class CallerIdentity {
 public:
  static constexpr const char* kInterfaceId = "marovine.caller_identity";

  virtual ~CallerIdentity() = default;
  virtual QCoro::Task<Caller> currentCaller() = 0;
};

// A caller set by hand: signed out unless told otherwise.
class FixedCallerIdentity final : public CallerIdentity {
 public:
  FixedCallerIdentity() = default;
  explicit FixedCallerIdentity(Caller caller) : m_caller(std::move(caller)) {}

  void set(Caller caller) { m_caller = std::move(caller); }
  // A copy: the task library moves from what it is given.
  QCoro::Task<Caller> currentCaller() override { co_return Caller(m_caller); }

 private:
  Caller m_caller;
};

}  // namespace mrv::platform
