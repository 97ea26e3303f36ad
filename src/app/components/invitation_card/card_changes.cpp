/*
 * Guards a change to an activity's time before it is written and spreads the word after any edit.
 * mayTakeTime finds the signed-in member and passes the new time to resolveTimeConflict, which
 * looks for overlapping activities, may ask the host and may move weekly ones aside; only a
 * proceed comes back as true. announceChange belongs after the write, because its texts speak of
 * the change as done. runSheetAction connects such work to a sheet that may close while it is
 * still running.
 */
#include "card_changes.h"

#include <QDebug>
#include <QPointer>

#include "app/i18n/translator.h"
#include "app/models/activity.h"
#include "app/models/notification.h"
#include "app/models/record/global_references.h"
#include "app/services/invitation_service.h"
#include "app/services/notifications/messaging_service.h"
#include "app/services/overlay/overlay_service.h"
#include "engine/async.h"
#include "engine/service_registry.h"
#include "platform/store/document_store.h"

namespace mrv::card {

using models::Activity;
using platform::store::DateTime;
using platform::store::MapValue;
using platform::store::Value;

// A service that is not registered reads the same as a signed-out member, so callers have a single
// empty case to handle.
std::optional<QString> signedInUid() {
  auto* invitations = ServiceRegistry::instance().tryFind<InvitationService>();
  return invitations ? invitations->signedInUid() : std::nullopt;
}

namespace {

// Only the action id "go" is a yes; "back" or any other result leaves the weekly activities where
// they are.
QCoro::Task<bool> askWithDialog() {
  AlertRequest request{
      .title = mrv::tr(QStringLiteral("conflictOverrideTitle")),
      .message = mrv::tr(QStringLiteral("conflictOverrideMessage")),
      .actions = {{QStringLiteral("back"), mrv::tr(QStringLiteral("backToEdit"))},
                  {QStringLiteral("go"), mrv::tr(QStringLiteral("conflictOverrideGotIt"))}},
      .dismissible = false};
  auto asking = OverlayService::instance().showAlert(std::move(request));
  co_return (co_await std::move(asking)) == QLatin1String("go");
}

// Notices are on by default: a missing document, a missing setting or a value that is not a
// boolean all count as yes, and only a stored false turns them off.
bool wantsChangeNotices(const platform::store::DocumentSnapshot& member) {
  if (!member.exists()) return true;
  const Value* setting = member.get(platform::store::FieldPath(
      {QStringLiteral("settings"), QStringLiteral("changesInJoinedActivities")}));
  return !(setting && setting->isBool() && !setting->toBool());
}

}  // namespace

// The arguments are taken by value because the coroutine still reads them after its first wait,
// when the caller's own may be gone.
QCoro::Task<ConflictChoice> resolveTimeConflict(QString uid, DateTime start, qint64 durationSeconds,
                                                QString activityId, ConflictQuestion ask) {
  auto finding =
      InvitationService::to().getConflictingActivities(uid, start, durationSeconds, activityId);
  const QList<Activity> conflicting = co_await std::move(finding);
  if (conflicting.isEmpty()) co_return ConflictChoice::proceed;
  // Moving a weekly activity aside can never make room next to a one-time one.
  const bool oneTime = std::any_of(conflicting.begin(), conflicting.end(),
                                   [](const Activity& a) { return !a.weeklyRepeat; });
  // Decided before the question, so a mixed overlap is refused without asking the host or moving
  // anything.
  if (oneTime) co_return ConflictChoice::blockOneTime;
  auto asking = ask ? ask() : askWithDialog();
  if (!(co_await std::move(asking))) co_return ConflictChoice::backToEdit;
  // A start at 18:00 with 5400 seconds ends at 19:30, and each weekly activity is then moved to an
  // occurrence after 19:30. They move one after the other, and proceed is given only when the last
  // has finished.
  const DateTime end = start.addSecs(durationSeconds);
  for (const Activity& weekly : conflicting) {
    auto moving = InvitationService::to().skipWeeklyToNextAfter(weekly, end);
    co_await std::move(moving);
  }
  co_return ConflictChoice::proceed;
}

void runSheetAction(QObject* owner, QCoro::Task<bool> action, std::function<void()> succeeded,
                    QString label) {
  // The lambda captures nothing and takes everything as parameters: those are kept in the
  // coroutine's frame, while captures would end with the lambda object when this function returns,
  // before the work is done.
  auto run = [](QPointer<QObject> alive, QCoro::Task<bool> work,
                std::function<void()> then) -> QCoro::Task<> {
    // The owner is checked after the wait, since it can be destroyed while the action runs.
    if ((co_await std::move(work)) && alive) then();
  };
  spawn(run(QPointer<QObject>(owner), std::move(action), std::move(succeeded)), std::move(label));
}

QCoro::Task<bool> mayTakeTime(DateTime start, qint64 durationSeconds, QString activityId,
                              QString refusal, ConflictQuestion ask) {
  const auto uid = signedInUid();
  // Without a uid there is no member whose other activities could be compared.
  if (!uid) co_return true;
  auto checking = resolveTimeConflict(*uid, start, durationSeconds, activityId, std::move(ask));
  const ConflictChoice choice = co_await std::move(checking);
  // A host who chose to go back to editing already knows why nothing was written, so only the
  // one-time overlap is explained.
  if (choice == ConflictChoice::blockOneTime) OverlayService::instance().showToast(refusal);
  co_return choice == ConflictChoice::proceed;
}

QString noticeFor(const QString& prefix, const QString& name, const QString& suffix) {
  return prefix + name + suffix;
}

// The activity's rooms and the participants who want to hear of changes learn of one, through the
// messaging service, which writes what the backend delivers and logs its own failures.
QCoro::Task<> announceChange(Activity record, QString roomText, std::optional<QString> noticeText) {
  if (!record.id) co_return;
  const auto me = signedInUid();
  // Found again after every wait: the service goes with the app.
  const auto messaging = [] { return ServiceRegistry::instance().tryFind<MessagingService>(); };
  if (!me || !messaging()) co_return;
  // The room message goes out first and does not depend on the notice; a caller that passes no
  // notice text stops right after it.
  auto telling = messaging()->sendActivitySystem(*record.id, roomText);
  co_await std::move(telling);
  if (!noticeText) co_return;
  const auto store = models::globalDocumentStore();
  // as_const keeps the range loop from detaching the Qt list and copying it.
  for (const QString& uid : std::as_const(record.participants)) {
    if (uid == *me) continue;
    // The try sits inside the loop so that one participant's failed read or send does not cost the
    // others their notice.
    try {
      auto reading = store->doc(QStringLiteral("users/") + uid).get();
      const auto member = co_await std::move(reading);
      auto* service = messaging();
      // A missing service ends the whole round, whereas a participant who opted out is merely
      // skipped.
      if (!service) co_return;
      if (!wantsChangeNotices(member)) continue;
      auto sending = service->sendNotice(uid, *noticeText, *record.id);
      co_await std::move(sending);
    } catch (const std::exception& e) {
      qWarning().noquote() << "change notice to" << uid << "failed:" << e.what();
    }
  }
}

QCoro::Task<bool> confirmVenueRemoval(QString venueId) {
  auto asking = OverlayService::instance().confirm(
      mrv::tr(QStringLiteral("commercialPresenceRemoveFilterTitle")),
      mrv::tr(QStringLiteral("commercialPresenceRemoveFilterBody"), {venueId}),
      mrv::tr(QStringLiteral("cancel")), mrv::tr(QStringLiteral("confirm")));
  co_return co_await std::move(asking);
}

}  // namespace mrv::card
