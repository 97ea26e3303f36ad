#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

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
  // The caller with a token made afresh, for when a service refused the one it was given (it
  // expired early by the service's clock, or was replaced): fails as the sign-in does when none
  // can be made. One that cannot make tokens hands the current caller.
  virtual QCoro::Task<Caller> refreshedCaller() { return currentCaller(); }
  // The uid of the member signed in now (empty: nobody), when it is known without asking anyone;
  // none when it is not.
  virtual std::optional<QString> knownUid() const { return std::nullopt; }
};

// A caller set by hand: signed out unless told otherwise.
class FixedCallerIdentity final : public CallerIdentity {
 public:
  FixedCallerIdentity() = default;
  explicit FixedCallerIdentity(Caller caller) : m_caller(std::move(caller)) {}

  void set(Caller caller) { m_caller = std::move(caller); }
  // A copy: the task library moves from what it is given.
  QCoro::Task<Caller> currentCaller() override { co_return Caller(m_caller); }
  std::optional<QString> knownUid() const override { return m_caller.uid; }

 private:
  Caller m_caller;
};

}  // namespace mrv::platform
