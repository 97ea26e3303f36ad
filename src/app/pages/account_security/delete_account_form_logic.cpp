#include "app/pages/account_security/delete_account_form_logic.h"

#include <optional>

#include "app/i18n/translator.h"
#include "app/models/friend.h"
#include "app/models/person.h"
#include "app/navigation/routes.h"
#include "app/pages/account_security/account_form_support.h"
#include "app/pages/email_auth/account_step.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/invitation_service.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/user_service.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/service_registry.h"

namespace mrv {

DeleteAccountFormLogic::DeleteAccountFormLogic(QObject* parent) : PasswordFormLogic(parent) {}

void DeleteAccountFormLogic::confirmPressed() {
  spawn(deleteAccount(), QStringLiteral("DeleteAccountForm.deleteAccount"));
}

QCoro::Task<> DeleteAccountFormLogic::deleteAccount() {
  const auto alive = m_alive.guard();
  ServiceRegistry& registry = ServiceRegistry::instance();
  UserService& session = registry.find<UserService>();
  const QString password = this->password();
  LoadingScope loading;
  // The account service may refuse at any step, the deletion of the account itself included
  // ("requires-recent-login"): the member hears why, and what was done so far stays done.
  const auto remove = [&]() -> QCoro::Task<> {
    auto proving = account_forms::reauthenticate(password);
    co_await std::move(proving);
    // The member leaves every activity before anything else is undone: a failure here leaves an
    // account that still works, not one already marked deleted.
    auto leaving = session.leaveActivities(InvitationService::to());
    co_await std::move(leaving);
    const QString uid = session.uid().value_or(QString());
    // Each edge names both members in `users`: the other one is whoever is not the member, for a
    // friendship and for a follow edge in either direction alike.
    auto readingEdges = models::friendsRef().whereUsers({.arrayContains = uid}).get();
    const auto edges = co_await std::move(readingEdges);
    for (const auto& edge : edges.docs()) {
      for (const QString& other : edge.data().users) {
        if (other == uid) continue;
        auto removing = session.removeFriend(models::Person{.uid = other});
        co_await std::move(removing);
      }
    }
    auto deleting = session.deleteAccount();
    co_await std::move(deleting);
  };
  auto attempt = refusalOf(remove);
  if (const std::optional<Error> refused = co_await std::move(attempt)) {
    OverlayService::instance().showToast(passwordRefusalText(*refused));
    co_return;
  }
  OverlayService::instance().showToast(mrv::tr(QStringLiteral("accountDeletionInitiated")),
                                       OverlayService::ToastKind::Warning);
  if (alive) emit finished();
  registry.find<MarovineRouter>().replaceAll({LandingRoute()});
}

}  // namespace mrv
