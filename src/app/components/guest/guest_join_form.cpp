/*
 * Takes a visitor's name and photo and sends them as a join answer, either to an activity or to a
 * venue, depending on which constructor made the form. submitNow() checks the input and picks
 * joinActivity() or joinVenue(); each sends the answer, saves it for a later sign-up and ends in
 * closeAndPrompt(). The sheet's layer number, set by showForm() and reset when the sheet closes,
 * tells a coroutine that resumes late whether there is still a sheet to act on. The busy flag
 * spans the whole submit.
 */
#include "guest_join_form.h"

#include "app/components/guest/guest_quick_bind.h"
#include "app/components/photo/local_picture.h"
#include "app/i18n/translator.h"
#include "app/navigation/navigator.h"
#include "app/services/guest_join_service.h"
#include "app/services/guest_signup_prefill_service.h"
#include "app/services/image_pick_helpers.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/pending_web_activity_login_join_service.h"
#include "app/utils/module_url.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/auth/auth.h"
#include "platform/prefs/preferences.h"

namespace mrv {

GuestJoinFormLogic::GuestJoinFormLogic(models::Activity activity, Callbacks callbacks,
                                       QObject* parent)
    : QObject(parent), m_activity(std::move(activity)), m_callbacks(std::move(callbacks)) {}

// Leaves m_activity unset, which is what submitNow() goes by to take the venue path and to skip
// the friends-only check.
GuestJoinFormLogic::GuestJoinFormLogic(QString venueId, Callbacks callbacks, QObject* parent)
    : QObject(parent), m_venueId(std::move(venueId)), m_callbacks(std::move(callbacks)) {}

void GuestJoinFormLogic::setBusy(bool busy) {
  m_busy = busy;
  emit changed();
}

// Ignored during a submit, so the picture cannot be swapped from here while an answer is being
// sent.
void GuestJoinFormLogic::choosePhoto() {
  if (m_busy) return;
  spawn(pick(), QStringLiteral("guest photo"));
}

// Shows the source sheet, then the chosen picker, and stores the result. A dismissed sheet gives
// an invalid value and a cancelled picker gives no file; both leave the earlier photo in place.
// The form is checked after each await because it can be deleted while either one is open.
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
  // The answer is an index into the items above: 0 is the gallery and 1 the camera, so reordering
  // the items means changing this test too.
  auto picking = chosen.toInt() == 1 ? pickCameraImageRobust() : pickGalleryImageRobust();
  const RobustPickResult picked = co_await std::move(picking);
  if (!picked.file || !alive) co_return;
  setPhoto(picked.file->readBytes(), LocalPicture::sourceFor(picked.file->path));
}

void GuestJoinFormLogic::setPhoto(QByteArray bytes, QUrl shown) {
  m_photo = std::move(bytes);
  m_photoUrl = std::move(shown);
  emit changed();
}

void GuestJoinFormLogic::submit(const QString& name) {
  spawn(submitNow(name), QStringLiteral("guest join"));
}

// Checks run in a fixed order: busy, then whether the activity admits strangers, then name, then
// photo. A visitor who cannot join is thus told so before being asked for anything, and each
// refusal shows one toast and leaves the form open.
QCoro::Task<> GuestJoinFormLogic::submitNow(QString name) {
  if (m_busy) co_return;
  OverlayService& overlay = OverlayService::instance();
  if (m_activity && !m_activity->allowStrangersToSee) {
    // A guest may not join it, a member may ask to: after the visitor's next sign-in, the
    // activity opens with its join request sheet.
    const auto prefs = PluginRegistry::instance().tryGet<platform::Preferences>();
    // The preferences plugin is optional here: without it nothing is remembered for the next
    // sign-in, but the hint is still shown.
    if (prefs && m_activity->id)
      PendingWebActivityLoginJoinService::rememberForSignIn(*prefs, *m_activity->id);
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
  // Set before the first await, so a second tap arriving while the answer is on its way stops at
  // the busy check above.
  setBusy(true);
  try {
    auto joining = m_activity ? joinActivity(name) : joinVenue(name);
    co_await std::move(joining);
  } catch (const Error& error) {
    // The name and photo are not cleared, so after a failure the visitor can submit again from the
    // same sheet.
    OverlayService::instance().showToast(error.message(), OverlayService::ToastKind::Error);
  }
  if (alive) setBusy(false);
}

// The form may go while the answer is written (its page closed): nothing after an await reads it
// before checking it is alive.
QCoro::Task<> GuestJoinFormLogic::joinActivity(QString name) {
  const QPointer<GuestJoinFormLogic> alive(this);
  // A copy in the coroutine's own frame: its id is still needed for the saved answer after the
  // await, when the form and its m_activity may be gone.
  const models::Activity activity = *m_activity;
  auto submitting = GuestJoinService::submitWebGuestShareRsvp(activity, name, m_photo);
  const WebGuestShareRsvpResult result = co_await std::move(submitting);
  // Kept even when the sheet was closed meanwhile: the answer exists, and only this device holds
  // its secret.
  auto saving = GuestSignupPrefillService::save({.displayName = name,
                                                 .photoUrl = result.photoUrl,
                                                 .activityId = activity.id,
                                                 .rsvpId = result.documentId,
                                                 .linkSecret = result.linkSecret});
  co_await std::move(saving);
  // A closed sheet has layer -1. By then the answer is sent and saved, so only the page callback,
  // the prompt and the closing are skipped.
  if (!alive || m_layer < 0) co_return;
  if (m_callbacks.page && m_callbacks.onJoinSuccess)
    m_callbacks.onJoinSuccess(name, result.photoUrl);
  closeAndPrompt(true);
}

// Follows the same steps as joinActivity() but saves under the presence fields and does not call
// onJoinSuccess. The venue id is copied first because it is needed again after the await.
QCoro::Task<> GuestJoinFormLogic::joinVenue(QString name) {
  const QPointer<GuestJoinFormLogic> alive(this);
  const QString venueId = m_venueId;
  auto submitting = GuestJoinService::submitPresenceWebGuestJoin(name, m_photo, venueId);
  const WebGuestShareRsvpResult result = co_await std::move(submitting);
  auto saving = GuestSignupPrefillService::save({.displayName = name,
                                                 .photoUrl = result.photoUrl,
                                                 .presenceId = venueId,
                                                 .presenceJoinId = result.documentId,
                                                 .presenceLinkSecret = result.linkSecret});
  co_await std::move(saving);
  if (!alive || m_layer < 0) co_return;
  const auto auth = PluginRegistry::instance().tryGet<platform::auth::Auth>();
  // Having no auth plugin counts as signed out. A guest is offered the quick sign-up; someone
  // already signed in just gets the "joined" toast.
  const bool guest = !auth || !auth->currentUser();
  closeAndPrompt(guest);
  if (!guest) OverlayService::instance().showToast(mrv::tr(QStringLiteral("joined")));
}

// Starts the delayed offer if one is wanted, then closes the sheet with `true`, which lets the
// coroutine in showForm() resume.
void GuestJoinFormLogic::closeAndPrompt(bool prompt) {
  // The offer is due before the sheet closes: what closes the sheet asks whether one is.
  if (prompt && m_callbacks.onQuickBindPrompt) {
    m_promptTimer = clock().singleShot(
        kQuickBindDelay, [this, page = m_callbacks.page, offer = m_callbacks.onQuickBindPrompt] {
          if (page) offer();
          if (forVenue()) deleteLater();
        });
  }
  OverlayService::instance().close(m_layer, true);
}

namespace {

// Opens the sheet and starts a coroutine that waits for it to close. A form without a parent is
// deleted at that point, and so is one that has no reason to stay; the others are left to their
// parent or their timer.
void showForm(GuestJoinFormLogic* logic) {
  SheetRequest request;
  request.source = appModuleUrl(QStringLiteral("components/guest/GuestJoinSheet.qml"));
  request.properties = {{QStringLiteral("logic"), QVariant::fromValue<QObject*>(logic)}};
  request.maxHeightRatio = 0.9;
  auto sheet = OverlayService::instance().showSheet(std::move(request));
  // Must come straight after showSheet(), while this sheet is still the topmost one;
  // closeAndPrompt() later closes whatever layer is recorded here.
  logic->setLayer(OverlayService::instance().topLayer(OverlayService::LayerKind::Sheet));
  spawn(
      [](QCoro::Task<QVariant> shown, QPointer<GuestJoinFormLogic> form) -> QCoro::Task<> {
        co_await std::move(shown);
        if (!form) co_return;
        // Marks the form closed before deciding on deletion, so a submit still in flight sees that
        // its sheet has gone.
        form->setClosed();
        if (!form->parent() || !form->staysAfterClose()) form->deleteLater();
      }(std::move(sheet), logic),
      QStringLiteral("guest join sheet"));
}

}  // namespace

void showGuestJoinDialog(const models::Activity& activity,
                         GuestJoinFormLogic::Callbacks callbacks) {
  // Parented to the page, so that a prompt still due when the sheet has closed goes with it.
  QObject* page = callbacks.page.data();
  // `page` is read out beforehand because function arguments have no fixed order of evaluation:
  // reading callbacks.page in this call could happen after the struct was moved from.
  showForm(new GuestJoinFormLogic(activity, std::move(callbacks), page));
}

void showPresenceGuestJoinDialog(const QString& venueId) {
  // The quick sign-up is shown over the root screen, so the form stays with the router until
  // then.
  QObject* root = dynamic_cast<QObject*>(registeredNavigator());
  // If no navigator is registered, root is null: the form then has no parent and goes when the
  // sheet closes, and the null page keeps the offer from running.
  showForm(new GuestJoinFormLogic(
      venueId,
      {.page = root,
       .onQuickBindPrompt =
           [] {
             showGuestJoinQuickBindPrompt(mrv::tr(QStringLiteral("storeGuestSignupPrefillBody")));
           }},
      root));
}

}  // namespace mrv
