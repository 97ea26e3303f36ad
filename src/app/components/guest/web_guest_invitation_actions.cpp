#include "web_guest_invitation_actions.h"

#include <QClipboard>
#include <QGuiApplication>

#include "app/i18n/translator.h"
#include "app/services/overlay/overlay_service.h"
#include "app/utils/share_link_attribution.h"

namespace mrv {

QString WebGuestInvitationActions::shareLinkOf(const models::Activity& activity) {
  const QString id = activity.id.value_or(QString()).trimmed();
  return id.isEmpty() ? QString() : ShareLinkAttribution::activityShareHref(id);
}

void WebGuestInvitationActions::shareActivity(const QVariant& activity) {
  if (!activity.canConvert<models::Activity>()) return;
  const QString link = shareLinkOf(activity.value<models::Activity>());
  if (link.isEmpty()) return;
  if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(link);
  OverlayService::instance().showToast(mrv::tr(QStringLiteral("copiedLink")));
}

}  // namespace mrv
