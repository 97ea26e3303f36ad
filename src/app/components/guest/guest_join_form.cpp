#include "guest_join_form.h"

#include "app/components/overlay/overlay_service.h"
#include "app/i18n/translator.h"
#include "app/services/guest_join_service.h"
#include "app/services/guest_signup_prefill_service.h"
#include "app/services/pending_web_activity_login_join_service.h"
#include "app/utils/image_pick_helpers.h"
#include "app/utils/module_url.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/prefs/preferences.h"

namespace mrv {

GuestJoinFormLogic::GuestJoinFormLogic(models::Activity activity, Callbacks callbacks,
                                       QObject* parent)
    : QObject(parent), m_activity(std::move(activity)), m_callbacks(std::move(callbacks)) {}

void GuestJoinFormLogic::setBusy(bool busy) {
  m_busy = busy;
  emit changed();
}

void GuestJoinFormLogic::choosePhoto() {
  if (m_busy) return;
  spawn(pick(), QStringLiteral("guest photo"));
}

QCoro::Task<> GuestJoinFormLogic::pick() {
  const QPointer<GuestJoinFormLogic> alive(this);
  SheetRequest request;
  request.source = appModuleUrl(QStringLiteral("components/ChoiceSheet.qml"));
  request.properties = {
      {QStringLiteral("items"), QVariantList{mrv::tr(QStringLiteral("chooseFromGallery")),
                                             mrv::tr(QStringLiteral("takePhoto"))}}};
  auto sheet = OverlayService::instance().showSheet(std::move(request));
  const QVariant chosen = co_await std::move(sheet);
  if (!chosen.isValid() || !alive) co_return;
  auto picking = chosen.toInt() == 1 ? pickCameraImageRobust() : pickGalleryImageRobust();
  const RobustPickResult picked = co_await std::move(picking);
  if (!picked.file || !alive) co_return;
  setPhoto(picked.file->readBytes(), QUrl::fromLocalFile(picked.file->path));
}

void GuestJoinFormLogic::setPhoto(QByteArray bytes, QUrl shown) {
  m_photo = std::move(bytes);
  m_photoUrl = std::move(shown);
  emit changed();
}

void GuestJoinFormLogic::submit(const QString& name) {
  spawn(submitNow(name), QStringLiteral("guest join"));
}

QCoro::Task<> GuestJoinFormLogic::submitNow(QString name) {
  if (m_busy) co_return;
  OverlayService& overlay = OverlayService::instance();
  if (!m_activity.allowStrangersToSee) {
    // A guest may not join it, a member may ask to: after the visitor's next sign-in, the
    // activity opens with its join request sheet.
    const auto prefs = PluginRegistry::instance().tryGet<platform::Preferences>();
    if (prefs && m_activity.id)
      PendingWebActivityLoginJoinService::rememberForSignIn(*prefs, *m_activity.id);
    overlay.showToast(mrv::tr(QStringLiteral("activityShareFriendsOnlyHint")));
    co_return;
  }
  name = name.trimmed();
  if (name.isEmpty()) {
    overlay.showToast(mrv::tr(QStringLiteral("guestJoinNameRequired")));
    co_return;
  }
  if (m_photo.isEmpty()) {
    overlay.showToast(mrv::tr(QStringLiteral("guestJoinPhotoRequired")));
    co_return;
  }
  const QPointer<GuestJoinFormLogic> alive(this);
  // The form may go while the answer is written (its page closed): nothing after an await reads
  // it before checking it is alive.
  const models::Activity activity = m_activity;
  const QByteArray photo = m_photo;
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
    const bool open = m_layer >= 0;
    if (open && m_callbacks.page && m_callbacks.onJoinSuccess)
      m_callbacks.onJoinSuccess(name, result.photoUrl);
    if (open) overlay.close(m_layer, true);
    if (open && m_callbacks.onQuickBindPrompt) {
      m_promptTimer = clock().singleShot(
          kQuickBindDelay, [page = m_callbacks.page, prompt = m_callbacks.onQuickBindPrompt] {
            if (page) prompt();
          });
    }
  } catch (const Error& error) {
    OverlayService::instance().showToast(error.message(), OverlayService::ToastKind::Error);
  }
  if (alive) setBusy(false);
}

void showGuestJoinDialog(const models::Activity& activity,
                         GuestJoinFormLogic::Callbacks callbacks) {
  // Parented to the page, so that a prompt still due when the sheet has closed goes with it.
  QObject* page = callbacks.page.data();
  auto* logic = new GuestJoinFormLogic(activity, std::move(callbacks), page);
  SheetRequest request;
  request.source = appModuleUrl(QStringLiteral("components/guest/GuestJoinSheet.qml"));
  request.properties = {{QStringLiteral("logic"), QVariant::fromValue<QObject*>(logic)}};
  request.maxHeightRatio = 0.9;
  auto sheet = OverlayService::instance().showSheet(std::move(request));
  logic->setLayer(OverlayService::instance().topLayer(OverlayService::LayerKind::Sheet));
  spawn(
      [](QCoro::Task<QVariant> shown, QPointer<GuestJoinFormLogic> form) -> QCoro::Task<> {
        co_await std::move(shown);
        if (!form) co_return;
        form->setClosed();
        if (!form->parent()) form->deleteLater();
      }(std::move(sheet), logic),
      QStringLiteral("guest join sheet"));
}

}  // namespace mrv
