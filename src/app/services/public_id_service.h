#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>

#include "app/services/background_tasks.h"
#include "engine/clock.h"
#include "engine/service_registry.h"
#include "engine/subscription.h"

namespace mrv::platform::functions {
class CallableFunctions;
}

namespace mrv {

class UserService;
struct MemberSignedIn;
struct MemberSigningOut;

// Gives a member without a usable public id one: at sign-in it finds a free one from the username
// and claims it 5 seconds later, unless the member signed out meanwhile. A public id is only ever
// written by the backend's step, which keeps it to one member; without a functions client (a host
// without server-side steps) nobody is given one.
class PublicIdService : public Service {
 public:
  static constexpr Millis kPublicIdDelay{5000};
  // How often a candidate that another member took first is replaced by the next free one.
  static constexpr int kClaimAttempts = 5;

  // No `functions`: the registered client, looked up at the claim.
  explicit PublicIdService(UserService& session,
                           std::shared_ptr<platform::functions::CallableFunctions> functions = {});

  // The public id a member with this username gets: letters and digits, lower case, padded with
  // "0" to six characters; then the first of base, base1, base2, ... that no member holds.
  static QString publicIdBase(const QString& username);
  static QCoro::Task<QString> freePublicId(QString username);

  // Makes `id` the signed-in member's public id through the backend, which refuses one that
  // another member holds ("already-exists") in the same transaction as it writes it.
  static QCoro::Task<> claim(std::shared_ptr<platform::functions::CallableFunctions> functions,
                             QString id);

  // The delayed write, when one is running; tests wait on it.
  QCoro::Task<> settled() { return m_background.settled(); }

 protected:
  void onClose() override;

 private:
  QCoro::Task<> assignIfNeeded(const MemberSignedIn& event);
  QCoro::Task<> cancelPending(const MemberSigningOut& event);
  QCoro::Task<> claimFree(QString username, QString candidate);
  std::shared_ptr<platform::functions::CallableFunctions> functions() const;

  UserService& m_session;
  std::shared_ptr<platform::functions::CallableFunctions> m_functions;
  Timer m_publicIdTimer;
  Subscription m_signedInStep;
  Subscription m_signingOutStep;
  BackgroundTasks m_background;
};

}  // namespace mrv
