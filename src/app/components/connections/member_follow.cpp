/*
 * Sends one follow request and turns its outcome into a toast and a bool. Errors derived from
 * std::exception end here, so a caller can clear its busy state after the wait without a handler
 * for them.
 */
#include "member_follow.h"

#include "app/i18n/translator.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/user_service.h"
#include "engine/service_registry.h"

namespace mrv {

QString followFailureText(const std::exception& error) {
  const QString text = QString::fromUtf8(error.what());
  // Looked for anywhere in the message, so a code wrapped in longer text is still recognised.
  if (text.contains(QLatin1String("already_friend")))
    return tr(QStringLiteral("alreadyFriendsSearch"));
  if (text.contains(QLatin1String("follow_blocked_by_target")))
    return tr(QStringLiteral("followBlockedByTarget"));
  return text;
}

QCoro::Task<bool> followMemberFromList(QString uid) {
  try {
    // Only the uid is filled in; the other fields keep their defaults.
    auto following =
        ServiceRegistry::instance().find<UserService>().followUser(models::Person{.uid = uid});
    co_await std::move(following);
  } catch (const std::exception& error) {
    OverlayService::instance().showToast(followFailureText(error));
    co_return false;
  }
  OverlayService::instance().showToast(tr(QStringLiteral("followSuccessToast")),
                                       OverlayService::ToastKind::Success);
  co_return true;
}

}  // namespace mrv
