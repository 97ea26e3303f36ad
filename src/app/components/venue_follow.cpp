/*
 * Changes whether the member follows a venue and yields the resulting state. The toggle loads the
 * followed venues first, compares the wanted state with the current one, and passes a needed write
 * to a helper that awaits it and shows the outcome.
 */
#include "app/components/venue_follow.h"

#include "app/components/guest_login_prompt.h"
#include "app/i18n/translator.h"
#include "app/services/followed_venues_service.h"
#include "app/services/overlay/overlay_service.h"
#include "engine/error.h"

namespace mrv {
namespace {

// An Error gives its own message, other exceptions their what() text read as UTF-8.
QString failureText(const std::exception& error) {
  if (const auto* known = dynamic_cast<const Error*>(&error)) return known->message();
  return QString::fromUtf8(error.what());
}

// Waits for a follow write: done, it is said with the text of `doneKey`; failed, with the failure's
// own text. Whether it went through.
QCoro::Task<bool> written(QCoro::Task<> write, QString doneKey) {
  QString failure;
  try {
    co_await std::move(write);
  } catch (const std::exception& error) {
    failure = failureText(error);
  }
  if (!failure.isEmpty()) {
    OverlayService::instance().showToast(failure, OverlayService::ToastKind::Error);
    co_return false;
  }
  OverlayService::instance().showToast(mrv::tr(doneKey));
  co_return true;
}

}  // namespace

QCoro::Task<bool> toggleCommercialPresenceFollow(
    FollowedStoresService& followed, QString venueId, QPointer<QObject> caller,
    std::function<std::optional<QString>()> signedInUid, std::optional<bool> follow) {
  // `followed` is held by reference across the waits, so it must outlive this call.
  venueId = venueId.trimmed();
  co_await followed.load();
  const bool current = followed.isFollowing(venueId);
  const bool target = follow.value_or(!current);
  if (target == current) co_return current;

  if (!target) {
    const bool unfollowed =
        co_await written(followed.unfollow(venueId), QStringLiteral("storeUnfollowedToast"));
    // Reversed because the result is the follow state: a successful unfollow yields false, a
    // failed one true.
    co_return !unfollowed;
  }

  if (!caller) co_return current;
  // Checked only for following, so unfollowing never asks for sign-in.
  const std::optional<QString> member = signedInUid ? signedInUid() : std::nullopt;
  if (!member || member->isEmpty()) {
    if (caller) co_await showGuestLoginRequiredDialog(GuestLoginAction::followPlace);
    co_return false;
  }
  co_return co_await written(followed.follow(venueId), QStringLiteral("storeFollowedToast"));
}

}  // namespace mrv
