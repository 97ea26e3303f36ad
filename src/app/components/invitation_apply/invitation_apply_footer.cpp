/*
 * Decides what the button under an invitation card does from three things: whether the activity
 * has an id, whether the viewer takes part, and whether the activity came through a share link.
 * The outside steps go through replaceable functions filled in by the constructor, while the
 * pre-approved join calls the invitation service directly. That join runs as a coroutine and
 * checks that the footer still exists before it leaves the page.
 */
#include "invitation_apply_footer.h"

#include <QPointer>

#include "app/components/invitation_apply/join_request_sheet.h"
#include "app/components/profile_share_sheet/profile_share_sheet.h"
#include "app/i18n/translator.h"
#include "app/navigation/navigator.h"
#include "app/navigation/routes.h"
#include "app/services/invitation_service.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/share_entries.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "engine/service_registry.h"

namespace mrv {
InvitationApplyFooterLogic::InvitationApplyFooterLogic(QObject* parent)
    : InvitationApplyFooterLogic(Dependencies{}, parent) {}

InvitationApplyFooterLogic::InvitationApplyFooterLogic(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_dependencies(std::move(dependencies)) {
  // Each function is defaulted on its own, so a caller can replace one and keep the others; after
  // the constructor none of the three is empty.
  if (!m_dependencies.signedInUid)
    m_dependencies.signedInUid = []() -> std::optional<QString> {
      // A footer drawn before the services are up knows no member yet.
      auto* service = ServiceRegistry::instance().tryFind<InvitationService>();
      return service ? service->signedInUid() : std::nullopt;
    };
  if (!m_dependencies.openDetail) {
    m_dependencies.openDetail = [](const models::Activity& activity) {
      if (Navigator* navigator = registeredNavigator())
        navigator->push(InvitationInfoRoute(activity));
    };
  }
  if (!m_dependencies.openJoinRequest) {
    m_dependencies.openJoinRequest = [](const QString& id) {
      spawn(showActivityJoinRequestSheet(id), QStringLiteral("join request sheet"));
    };
  }
}

void InvitationApplyFooterLogic::setActivityValue(const QVariant& value) {
  // A value of another type leaves the current activity in place and emits nothing.
  if (value.canConvert<models::Activity>()) setActivity(value.value<models::Activity>());
}

void InvitationApplyFooterLogic::setActivity(models::Activity activity) {
  m_activity = std::move(activity);
  emit changed();
}

bool InvitationApplyFooterLogic::quickJoin() const {
  // shown() has to come first: it proves that the id is set before it is dereferenced.
  return shown() && ActivityShareEntry::isFrom(m_activity.id->trimmed());
}

bool InvitationApplyFooterLogic::takingPart() const {
  if (!shown()) return false;
  const std::optional<QString> uid = m_dependencies.signedInUid();
  // An empty uid is refused first, since it would equal the uid of an activity that has none. For
  // host "a" and participants {"b"}, both "a" and "b" take part and "c" does not.
  return uid && !uid->isEmpty() &&
         (m_activity.uid == *uid || m_activity.participants.contains(*uid));
}

void InvitationApplyFooterLogic::join() {
  if (!shown()) return;
  // Taking part is tested before the share link, so a participant who followed such a link gets
  // the detail page and not a second join.
  if (takingPart()) {
    m_dependencies.openDetail(m_activity);
  } else if (quickJoin()) {
    spawn(quickJoinNow(), QStringLiteral("quick join"));
  } else {
    apply();
  }
}

void InvitationApplyFooterLogic::apply() {
  if (!m_dependencies.signedInUid()) {
    m_dependencies.openDetail(m_activity);
    return;
  }
  m_dependencies.openJoinRequest(*m_activity.id);
}

QCoro::Task<> InvitationApplyFooterLogic::quickJoinNow() {
  const std::optional<QString> uid = m_dependencies.signedInUid();
  if (!uid) {
    m_dependencies.openDetail(m_activity);
    co_return;
  }
  OverlayService& overlay = OverlayService::instance();
  // Serves direct callers, as join() has already sent a participant to the detail page.
  if (m_activity.participants.contains(*uid)) {
    overlay.showToast(mrv::tr(QStringLiteral("joinRequestAlreadySent")));
    co_return;
  }
  // The backend lets a member in without the host's approval only where the host takes members
  // that way; anywhere else the quick join is a request with a message.
  if (!m_activity.skipJoinApproval) {
    m_dependencies.openJoinRequest(*m_activity.id);
    co_return;
  }
  const QPointer<InvitationApplyFooterLogic> alive(this);
  // The card may be given another activity during the wait; the copy keeps the join on the one
  // that was pressed.
  const models::Activity activity = m_activity;
  try {
    LoadingScope loading;
    auto joining = InvitationService::to().joinActivityPreApproved(activity);
    co_await std::move(joining);
    loading.dismiss();
    overlay.showToast(mrv::tr(QStringLiteral("joined")), OverlayService::ToastKind::Success);
    // The last page is never popped.
    Navigator* navigator = registeredNavigator();
    // If the footer went away during the wait, a pop could close a page opened since.
    if (alive && navigator) navigator->pop();
  } catch (const Error& error) {
    overlay.showToast(error.message(), OverlayService::ToastKind::Error);
  }
}

void InvitationApplyFooterLogic::share() {
  if (!shown()) return;
  spawn(ProfileShareSheet::openForActivity(m_activity, this), QStringLiteral("share activity"));
}

}  // namespace mrv
