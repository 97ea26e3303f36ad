#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include "app/services/background_tasks.h"
#include "engine/clock.h"
#include "engine/service_registry.h"
#include "engine/subscription.h"

namespace mrv {

class UserService;
struct MemberSignedIn;
struct MemberSigningOut;

// Gives a member without a usable public id one: at sign-in it finds a free one from the username
// and writes it 5 seconds later, unless the member signed out meanwhile.
class PublicIdService : public Service {
 public:
  static constexpr Millis kPublicIdDelay{5000};

  explicit PublicIdService(UserService& session);

  // The public id a member with this username gets: letters and digits, lower case, padded with
  // "0" to six characters; then the first of base, base1, base2, ... that no member holds.
  static QString publicIdBase(const QString& username);
  static QCoro::Task<QString> freePublicId(QString username);

  // The delayed write, when one is running; tests wait on it.
  QCoro::Task<> settled() { return m_background.settled(); }

 protected:
  void onClose() override;

 private:
  QCoro::Task<> assignIfNeeded(const MemberSignedIn& event);
  QCoro::Task<> cancelPending(const MemberSigningOut& event);

  UserService& m_session;
  Timer m_publicIdTimer;
  Subscription m_signedInStep;
  Subscription m_signingOutStep;
  BackgroundTasks m_background;
};

}  // namespace mrv
