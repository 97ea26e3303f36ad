/*
 * Takes an activity out of a QML value and spawns the task that shares it; a value of another type
 * is ignored.
 */
#include "web_guest_invitation_actions.h"

#include "app/components/profile_share_sheet/profile_share_sheet.h"
#include "engine/async.h"

namespace mrv {

void WebGuestInvitationActions::shareActivity(const QVariant& activity) {
  if (!activity.canConvert<models::Activity>()) return;
  spawn(ProfileShareSheet::openForActivity(activity.value<models::Activity>(), this),
        QStringLiteral("share activity"));
}

}  // namespace mrv
