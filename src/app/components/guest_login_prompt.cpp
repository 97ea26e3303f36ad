/*
 * Tells a visitor from a member and, for a visitor, asks for a sign-in with a message chosen by
 * the refused action. The dialog hands back the id of the pressed button, and that id alone
 * decides between opening the landing page and returning false.
 */
#include "app/components/guest_login_prompt.h"

#include "app/i18n/translator.h"
#include "app/navigation/navigator.h"
#include "app/navigation/routes.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/user_service.h"
#include "engine/service_registry.h"

namespace mrv {
namespace {

// Both the button's id and the value the answer is compared with, so the two cannot drift apart.
constexpr auto kSignIn = "signIn";

}  // namespace

std::optional<QString> signedInAccountUid() {
  const auto* users = ServiceRegistry::instance().tryFind<UserService>();
  // Without a user service the caller gets the same answer as for a visitor.
  return users ? users->uid() : std::nullopt;
}

QString messageFor(GuestLoginAction action) {
  switch (action) {
    case GuestLoginAction::addFriend:
      return tr(QStringLiteral("guestLoginRequiredMessageAddFriend"));
    case GuestLoginAction::followPerson:
      return tr(QStringLiteral("guestLoginRequiredMessageFollowPerson"));
    case GuestLoginAction::followPlace:
      return tr(QStringLiteral("guestLoginRequiredMessageFollowPlace"));
    // Leaves the switch for the general message below, which also serves a value outside the enum.
    case GuestLoginAction::generic:
      break;
  }
  return tr(QStringLiteral("guestLoginRequiredMessage"));
}

QCoro::Task<bool> showGuestLoginRequiredDialog(GuestLoginAction action) {
  auto ask = OverlayService::instance().showAlert(
      {.title = tr(QStringLiteral("guestLoginRequiredTitle")),
       .message = messageFor(action),
       .actions = {{QStringLiteral("notNow"), tr(QStringLiteral("guestLoginRequiredNotNow"))},
                   {QString::fromLatin1(kSignIn), tr(QStringLiteral("guestLoginRequiredSignIn"))}},
       .dismissible = true});
  const QString answer = co_await std::move(ask);
  if (answer != QLatin1String(kSignIn)) co_return false;
  // Whether the landing page opens or not, the visitor chose to sign in.
  if (Navigator* navigator = registeredNavigator()) {
    // A failure to open or await the page is swallowed, so the result is still true.
    try {
      auto landing = navigator->pushAndAwaitClose(LandingRoute());
      co_await std::move(landing);
    } catch (...) {
    }
  }
  co_return true;
}

}  // namespace mrv
