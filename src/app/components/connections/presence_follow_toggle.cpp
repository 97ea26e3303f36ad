/*
 * Brings a venue to a wanted follow state and reports the state that results. It runs in a fixed
 * order: account check, loading the followed list, comparing, writing, then the toast.
 */
#include "presence_follow_toggle.h"

#include <exception>

#include "app/components/guest_login_prompt.h"
#include "app/i18n/translator.h"
#include "app/services/followed_venues_service.h"
#include "app/services/overlay/overlay_service.h"

namespace mrv {

QCoro::Task<bool> toggleCommercialPresenceFollow(QString venueId, std::optional<bool> follow) {
  const QString id = venueId.trimmed();
  if (!signedInAccountUid()) {
    co_await showGuestLoginRequiredDialog(GuestLoginAction::followPlace);
    co_return false;
  }
  FollowedStoresService& followed = FollowedStoresService::to();
  // Awaited first because both the current state and the default target, its opposite, are read
  // from this list.
  co_await followed.load();
  const bool before = followed.isFollowing(id);
  const bool wanted = follow.value_or(!before);
  // Asking to follow a venue already followed answers true with no write and no toast.
  if (wanted == before) co_return before;
  try {
    if (wanted) {
      co_await followed.follow(id);
    } else {
      co_await followed.unfollow(id);
    }
  } catch (const std::exception& error) {
    OverlayService::instance().showToast(QString::fromUtf8(error.what()),
                                         OverlayService::ToastKind::Error);
    co_return before;
  }
  OverlayService::instance().showToast(
      tr(wanted ? QStringLiteral("storeFollowedToast") : QStringLiteral("storeUnfollowedToast")),
      OverlayService::ToastKind::Success);
  co_return wanted;
}

}  // namespace mrv
