#include "guest_join_form.h"

#include "app/components/overlay/overlay_service.h"
#include "app/i18n/translator.h"
#include "app/services/guest_join_service.h"
#include "app/services/guest_signup_prefill_service.h"
#include "engine/error.h"

namespace mrv {

GuestJoinFormLogic::GuestJoinFormLogic(models::Activity activity, Callbacks callbacks,
                                       QObject* parent)
    : GuestPhotoFormLogic(parent),
      m_activity(std::move(activity)),
      m_callbacks(std::move(callbacks)) {}

QCoro::Task<> GuestJoinFormLogic::submitNow(QString name) {
  if (busy()) co_return;
  OverlayService& overlay = OverlayService::instance();
  if (!m_activity.allowStrangersToSee) {
    overlay.showToast(mrv::tr(QStringLiteral("activityShareFriendsOnlyHint")));
    co_return;
  }
  const std::optional<QString> checked = checkedName(name);
  if (!checked) co_return;
  name = *checked;
  const QPointer<GuestJoinFormLogic> alive(this);
  // The form may go while the answer is written (its page closed): nothing after an await reads
  // it before checking it is alive.
  const models::Activity activity = m_activity;
  const QByteArray photo = this->photo();
  setBusy(true);
  try {
    auto submitting = GuestJoinService::submitWebGuestShareRsvp(activity, name, photo);
    const WebGuestShareRsvpResult result = co_await std::move(submitting);
    // Kept even when the sheet was closed meanwhile: the answer exists, and only this device
    // holds its secret.
    auto saving = GuestSignupPrefillService::save({.displayName = name,
                                                   .photoUrl = result.photoUrl,
                                                   .activityId = activity.id,
                                                   .rsvpId = result.documentId,
                                                   .linkSecret = result.linkSecret});
    co_await std::move(saving);
    if (!alive) co_return;
    const bool open = isOpen();
    if (open && m_callbacks.page && m_callbacks.onJoinSuccess)
      m_callbacks.onJoinSuccess(name, result.photoUrl);
    closeSheet();
    if (open && m_callbacks.onQuickBindPrompt) {
      m_promptTimer = clock().singleShot(
          kQuickBindDelay, [page = m_callbacks.page, prompt = m_callbacks.onQuickBindPrompt] {
            if (page) prompt();
          });
    }
  } catch (const Error& error) {
    overlay.showToast(error.message(), OverlayService::ToastKind::Error);
  }
  if (alive) setBusy(false);
}

void showGuestJoinDialog(const models::Activity& activity,
                         GuestJoinFormLogic::Callbacks callbacks) {
  // Parented to the page, so that a prompt still due when the sheet has closed goes with it.
  QObject* page = callbacks.page.data();
  showGuestFormSheet(new GuestJoinFormLogic(activity, std::move(callbacks), page), {});
}

}  // namespace mrv
