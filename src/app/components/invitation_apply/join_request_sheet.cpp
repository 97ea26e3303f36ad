/*
 * Sends a member's request to join an activity and runs the sheet in which its message is written.
 * Given only an id, it first reads the activity and then its host, whose name goes into the title,
 * and passes both to the overload that shows the sheet. That overload creates the logic object,
 * gives it the sheet's layer so that a sent request can close the sheet, and releases it once the
 * sheet has closed.
 */
#include "join_request_sheet.h"

#include <QPointer>

#include "app/i18n/translator.h"
#include "app/models/person.h"
#include "app/services/invitation_service.h"
#include "app/services/overlay/overlay_service.h"
#include "app/utils/module_url.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/store/document_store.h"

namespace mrv {

JoinRequestSheetLogic::JoinRequestSheetLogic(models::Activity activity, QString title,
                                             QObject* parent)
    : QObject(parent), m_activity(std::move(activity)), m_title(std::move(title)) {}

void JoinRequestSheetLogic::send(const QString& message) {
  spawn(sendNow(message), QStringLiteral("join request"));
}

QCoro::Task<> JoinRequestSheetLogic::sendNow(QString message) {
  // One request at a time: a press while another is under way is dropped.
  if (m_busy) co_return;
  // Only a message with no characters gets the default text; one made of spaces is passed on as
  // typed.
  if (message.isEmpty()) message = mrv::tr(QStringLiteral("canIJoin"));
  const QPointer<JoinRequestSheetLogic> alive(this);
  m_busy = true;
  emit busyChanged();
  OverlayService& overlay = OverlayService::instance();
  try {
    LoadingScope loading;
    auto sending = InvitationService::to().sendJoinRequest(m_activity, message);
    co_await std::move(sending);
    loading.dismiss();
    overlay.showToast(mrv::tr(QStringLiteral("joinRequestHasSent")),
                      OverlayService::ToastKind::Success);
    // Closes this sheet by its own layer. After an Error this line is skipped, so the sheet stays
    // open for another try.
    if (alive) overlay.close(m_layer, true);
  } catch (const Error& error) {
    overlay.showToast(error.message(), OverlayService::ToastKind::Error);
  }
  if (!alive) co_return;
  m_busy = false;
  emit busyChanged();
}

QCoro::Task<> showActivityJoinRequestSheet(models::Activity activity, QString title) {
  // Created without a parent, so this coroutine owns it until the deleteLater() below.
  auto* logic = new JoinRequestSheetLogic(std::move(activity), std::move(title));
  SheetRequest request;
  request.source = appModuleUrl(QStringLiteral("components/invitation_apply/JoinRequestSheet.qml"));
  request.properties = {{QStringLiteral("logic"), QVariant::fromValue<QObject*>(logic)}};
  request.maxHeightRatio = 1.0;
  auto sheet = OverlayService::instance().showSheet(std::move(request));
  // Read before the wait, while the new sheet is the top one; later the top layer could belong to
  // another sheet.
  logic->setLayer(OverlayService::instance().topLayer(OverlayService::LayerKind::Sheet));
  co_await std::move(sheet);
  // Deferred because the close may come from the object's own sendNow(), which still has to return
  // through it.
  logic->deleteLater();
}

QCoro::Task<> showActivityJoinRequestSheet(QString activityId) {
  const auto store = PluginRegistry::instance().get<platform::store::DocumentStore>();
  auto read = store->collection(QString::fromLatin1(models::Activity::kCollectionPath))
                  .doc(activityId)
                  .get();
  const auto snapshot = co_await std::move(read);
  if (!snapshot.exists()) {
    OverlayService::instance().showToast(mrv::tr(QStringLiteral("invitationNotExists")));
    co_return;
  }
  const auto activity = models::fromFirestore<models::Activity>(snapshot);
  auto readHost = store->collection(QString::fromLatin1(models::Person::kCollectionPath))
                      .doc(activity.uid)
                      .get();
  const auto host = co_await std::move(readHost);
  // A host without a record gives an empty name in the title, and the sheet opens all the same.
  const QString name =
      host.exists() ? models::fromFirestore<models::Person>(host).username : QString();
  const QString title = mrv::tr(QStringLiteral("saySomethingToTemplate"), QStringList{name});
  auto showing = showActivityJoinRequestSheet(activity, title);
  co_await std::move(showing);
}

}  // namespace mrv
