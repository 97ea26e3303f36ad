/*
 * Sends a visitor's name and photo as one venue join, saves the returned ids and secret in the
 * sign-up prefill, then closes the sheet and either schedules the quick-bind dialog or shows a
 * toast. The submit is a coroutine that can outlive its form, so what it needs after the first
 * wait is copied to locals, and the form is touched again only through a guarded pointer.
 */
#include "presence_guest_join_form.h"

#include "app/components/guest/guest_quick_bind.h"
#include "app/components/overlay/overlay_service.h"
#include "app/i18n/translator.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/guest_join_service.h"
#include "app/services/guest_signup_prefill_service.h"
#include "app/services/invitation_service.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/service_registry.h"

namespace mrv {

PresenceGuestJoinFormLogic::PresenceGuestJoinFormLogic(QString presenceId,
                                                       QPointer<QObject> navigator, QObject* parent)
    : GuestPhotoFormLogic(parent),
      m_presenceId(std::move(presenceId)),
      m_navigator(std::move(navigator)) {}

QCoro::Task<> PresenceGuestJoinFormLogic::submitNow(QString name) {
  // Nothing is awaited between this test and setBusy(true), so a second press cannot start a
  // second join.
  if (busy()) co_return;
  const std::optional<QString> checked = checkedName(name);
  if (!checked) co_return;
  name = *checked;
  const QPointer<PresenceGuestJoinFormLogic> alive(this);
  const QString presenceId = m_presenceId;
  const QPointer<QObject> navigator = m_navigator;
  setBusy(true);
  try {
    auto submitting = GuestJoinService::submitPresenceWebGuestJoin(name, photo(), presenceId);
    const WebGuestShareRsvpResult result = co_await std::move(submitting);
    // Kept even when the sheet was closed meanwhile: only this device holds the join's secret.
    auto saving = GuestSignupPrefillService::save({.displayName = name,
                                                   .photoUrl = result.photoUrl,
                                                   .presenceId = presenceId,
                                                   .presenceJoinId = result.documentId,
                                                   .presenceLinkSecret = result.linkSecret});
    co_await std::move(saving);
    // With the sheet already gone the join stays saved, but neither the dialog nor the toast
    // follows.
    if (!alive) co_return;
    auto* invitations = ServiceRegistry::instance().tryFind<InvitationService>();
    // A missing invitation service counts as a guest, the same as no signed-in uid.
    const bool guest = !invitations || !invitations->signedInUid();
    closeSheet();
    if (guest) {
      // Not tied to the form, which goes with its sheet; only to the navigator it was shown over.
      spawn(
          [](QPointer<QObject> over) -> QCoro::Task<> {
            // The navigator comes in as a parameter because parameters are kept in the coroutine
            // frame, while a capture would go with the lambda object during this wait.
            co_await clock().sleep(kQuickBindDelay);
            if (over)
              showGuestJoinQuickBindPrompt(mrv::tr(QStringLiteral("storeGuestSignupPrefillBody")));
          }(navigator),
          QStringLiteral("venue guest quick bind"));
    } else {
      OverlayService::instance().showToast(mrv::tr(QStringLiteral("joined")));
    }
  } catch (const Error& error) {
    OverlayService::instance().showToast(error.message(), OverlayService::ToastKind::Error);
  }
  // Reached after a join and after a caught Error, so a form that is still there can be submitted
  // again.
  if (alive) setBusy(false);
}

void showPresenceGuestJoinDialog(const QString& presenceId) {
  QPointer<QObject> navigator = ServiceRegistry::instance().tryFind<MarovineRouter>();
  showGuestFormSheet(new PresenceGuestJoinFormLogic(presenceId, std::move(navigator)),
                     {{QStringLiteral("hintKey"), QStringLiteral("storeGuestJoinDialogHint")},
                      {QStringLiteral("faceTip"), true},
                      {QStringLiteral("submitOnEnter"), true}});
}

}  // namespace mrv
