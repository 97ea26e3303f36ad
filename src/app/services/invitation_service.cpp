/*
 * Takes a host's activities through their life in the document store: creating, publishing within
 * a limit of open invitations, cancelling, deleting and moving weekly ones to their next start. It
 * also lets members ask to join, join and leave. Changes to an activity's own fields are written
 * straight to the store, while accepting, joining, leaving and removing people go to named backend
 * functions through call(). Cancelling settles the activity and its rooms first, then the public
 * copy, then the notices, and deleting builds on it. Weekdays are stored by UTC date but meant by
 * local date, so both methods that move a start rewrite the weekdays with it.
 */
#include "app/services/invitation_service.h"

#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QSet>
#include <algorithm>

#include "app/i18n/translator.h"
#include "app/models/activity.h"
#include "app/models/notification.h"
#include "app/models/record/global_references.h"
#include "app/services/notifications/messaging_service.h"
#include "app/utils/date_pattern.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/functions/callable_functions.h"
#include "platform/store/document_store.h"
#include "platform/store/write.h"

namespace mrv {

using models::Activity;
using models::ActivityState;
using models::Notification;
using platform::store::DateTime;
using platform::store::DocumentReference;
using platform::store::MapValue;
using platform::store::Value;

namespace {

// For refusals that a member can act on: the key is translated here, so the error's message is in
// the app's language. Errors about misuse by the calling code, such as in requireId, carry plain
// English instead.
Error refused(const char* key) {
  return Error(errc::kFailedPrecondition, tr(QString::fromLatin1(key)));
}

// The id becomes part of document paths, so a missing or empty one must stop the work before a
// path is built from it.
QString requireId(const Activity& activity) {
  if (!activity.id || activity.id->isEmpty())
    throw Error(errc::kInvalidArgument, QStringLiteral("the activity has no id"));
  return *activity.id;
}

// An occurrence needs a start and a positive duration; without one an activity never takes part
// in republishing or in conflicts.
bool hasOccurrence(const Activity& a) {
  return a.startedAt && a.duration && *a.duration > 0;
}

// Reads start and duration without testing them, so call it only after hasOccurrence. A start at
// 18:00 with a duration of 5400 seconds ends at 19:30.
DateTime endOf(const Activity& a) {
  return a.startedAt->addSecs(*a.duration);
}

// Days from the local date of `at` to its UTC date: -1, 0 or 1.
qint64 utcDayShift(const DateTime& at) {
  // Both dates are taken from the same instant. At UTC-5, 23:00 local is 04:00 UTC on the next
  // day, which gives 1; at UTC+8, 02:00 local is 18:00 UTC on the day before, which gives -1.
  const QDate local = at.toLocal().toQDateTime().date();
  const QDate utc = at.toUtc().toQDateTime().date();
  return local.daysTo(utc);
}

// Weekdays run from 1 to 7; values outside that range are dropped, duplicates are merged and the
// result is sorted.
QList<qint64> shiftedWeekdays(const QList<qint64>& weekdays, qint64 shift) {
  QList<qint64> out;
  for (const qint64 day : weekdays) {
    if (day < 1 || day > 7) continue;
    // The day is moved to 0..6 for the arithmetic and back afterwards. The second modulo is needed
    // because C++ keeps the sign of a negative remainder: day 1 with shift -1 gives -1, then 6,
    // then day 7. Day 7 with shift 1 wraps to day 1.
    const qint64 moved = ((day - 1 + shift) % 7 + 7) % 7 + 1;
    if (!out.contains(moved)) out.append(moved);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Whether a member wants to hear that an activity was cancelled: yes unless the member's
// settings say no (a member without a document hears of it).
bool wantsCancelNotices(const platform::store::DocumentSnapshot& member) {
  if (!member.exists()) return true;
  const Value* setting = member.get(platform::store::FieldPath(
      {QStringLiteral("settings"), QStringLiteral("activitiesCancelledOrBeingOusted")}));
  // Only a stored boolean false turns the notices off; a missing setting or one of another type
  // counts as yes.
  return !(setting && setting->isBool() && !setting->toBool());
}

QString cancelNoticeText(const Activity& activity) {
  // The notice names a start; one that never had a start is told as cancelled by its name.
  if (!activity.startedAt)
    return tr(QStringLiteral("activityCanceled")) + QStringLiteral(": ") + activity.name;
  // The text is built once, on the device that cancels, so all receivers get that device's
  // language and local time.
  const DateTime local = activity.startedAt->toLocal();
  const QString when = formatDatePattern(local, u"EEE, MMM d, hh:mm") + QLatin1Char(' ') +
                       formatDatePattern(local, u"a");
  return trParams(QStringLiteral("eventCancelNoticeTemplate"),
                  {{QStringLiteral("name"), activity.name}, {QStringLiteral("datetime"), when}});
}

}  // namespace

InvitationService::InvitationService(Dependencies dependencies)
    : m_dependencies(std::move(dependencies)) {}

Subscription InvitationService::watchHosted(
    const QString& uid, std::function<bool(const models::Activity&)> keep,
    std::function<void(const QList<models::Activity>&)> onNext,
    std::function<void(const Error&)> onError) {
  using models::ActivityState;
  // Deletion and state are filtered by the query, while keep runs here on each snapshot. The
  // listener therefore gets the full filtered list every time, not the changes. Both callbacks are
  // moved into the closure, so they must own or outlive whatever they use for as long as the
  // subscription lasts.
  return models::activitiesRef()
      .whereUid({.isEqualTo = uid})
      .whereDeletedAt({.isNull = true})
      .whereState(
          {.whereIn = QList<ActivityState>{ActivityState::incomplete, ActivityState::notScheduled,
                                           ActivityState::scheduled, ActivityState::rescheduled,
                                           ActivityState::ongoing, ActivityState::finished}})
      .orderByCreatedAt(true)
      .snapshots(
          [keep = std::move(keep),
           onNext = std::move(onNext)](const models::ActivityQuerySnapshot& snapshot) {
            QList<models::Activity> listed;
            for (const auto& doc : snapshot.docs()) {
              if (keep(doc.data())) listed.append(doc.data());
            }
            onNext(listed);
          },
          std::move(onError));
}

InvitationService& InvitationService::to() {
  return ServiceRegistry::instance().find<InvitationService>();
}

// A missing callback, a missing uid and an empty uid all come out as nobody signed in, so callers
// have one case to test.
std::optional<QString> InvitationService::signedInUid() const {
  const std::optional<QString> uid =
      m_dependencies.signedInUid ? m_dependencies.signedInUid() : std::nullopt;
  if (!uid || uid->isEmpty()) return std::nullopt;
  return uid;
}

QString InvitationService::requireUid() const {
  const std::optional<QString> uid = signedInUid();
  if (!uid || uid->isEmpty())
    throw Error(errc::kUnauthenticated, QStringLiteral("no member is signed in"));
  return *uid;
}

// Functions passed in with the dependencies win over the registered plug-in, which is looked up on
// each call. The step and payload are taken by value so that they live in the coroutine while it
// is suspended.
QCoro::Task<> InvitationService::call(QString step, QVariantMap payload) const {
  auto functions = m_dependencies.functions
                       ? m_dependencies.functions
                       : PluginRegistry::instance().get<platform::functions::CallableFunctions>();
  co_await functions->call(step, payload);
}

// ---- Creating, publishing, cancelling ----

QCoro::Task<QString> InvitationService::create(Activity activity) {
  // Writes the activity as given, without asking for a start, an address or groups;
  // releaseActivity demands those at publishing.
  auto add = models::activitiesRef().add(activity);
  const auto added = co_await std::move(add);
  co_return added.id();
}

// The limit is the base number plus what each purchase that has not yet ended adds. A purchase
// with a count of 3 and one without a count raise the base by 4, while an ended one with a count
// of 10 adds nothing.
QCoro::Task<qint64> InvitationService::maxOpenInvitations(QString uid) {
  const auto purchases = models::globalDocumentStore()
                             ->collection(QStringLiteral("users/%1/store_list").arg(uid))
                             .whereEqualTo(QStringLiteral("type"), QStringLiteral("invitation"));
  auto reading = purchases.get();
  const auto found = co_await std::move(reading);
  const DateTime now = DateTime::now(true);
  qint64 limit = kBaseOpenInvitations;
  for (const auto& entry : found.docs()) {
    const MapValue& data = entry.data();
    const Value end = data.value(QStringLiteral("end_at"));
    // The end is stored as ISO text. A purchase whose end is of another type, cannot be parsed or
    // is not later than now adds nothing.
    if (!end.isString()) continue;
    const DateTime endAt = DateTime::parseIso(end.toString());
    if (!endAt.isValid() || !endAt.isAfter(now)) continue;
    const Value count = data.value(QStringLiteral("invitation_count"));
    // A purchase without a numeric count is worth one invitation; a fractional count is cut to its
    // whole part.
    limit += count.isNumber() ? static_cast<qint64>(count.toDouble()) : 1;
  }
  co_return limit;
}

QCoro::Task<std::pair<qint64, qint64>> InvitationService::openAndLimit(QString uid) {
  // Both asked at once: neither answer waits for the other's round trip.
  auto counting = models::activitiesRef()
                      .whereUid({.isEqualTo = uid})
                      .whereState({.isEqualTo = ActivityState::scheduled})
                      .reference()
                      .count();
  auto limiting = maxOpenInvitations(uid);
  const qint64 published = co_await std::move(counting);
  const qint64 limit = co_await std::move(limiting);
  // The order is open first, limit second; both callers compare the two values in that order.
  co_return std::pair<qint64, qint64>(published, limit);
}

// Every condition is checked before the single write, so a refused activity stays as it was. The
// first condition that fails decides the message the member sees.
QCoro::Task<> InvitationService::releaseActivity(Activity activity) {
  const QString uid = requireUid();
  const QString id = requireId(activity);
  auto counting = openAndLimit(uid);
  const auto [published, limit] = co_await std::move(counting);
  // The activity about to be published needs a place of its own, so equality already refuses: with
  // a limit of 3, two open ones let it pass and three do not.
  if (published >= limit) throw refused("noMoreSlots");
  // The start must lie strictly in the future; one equal to now is refused.
  if (!activity.startedAt || !activity.startedAt->isAfter(DateTime::now(true)))
    throw refused("activityRequiresStartTime");
  if (!activity.duration || *activity.duration < 1) throw refused("activityRequiresDuration");
  if (!activity.address) throw refused("activityRequiresAddress");
  if (activity.groups.isEmpty()) throw refused("activityRequiresGroups");
  // Only these three fields change. The creation time is set to the moment of publishing, which
  // also moves the activity within lists ordered by it, such as the one from watchHosted. The
  // default number of participants is used only when none was set.
  auto write = models::activitiesRef().doc(id).update(
      {.maxParticipants = activity.maxParticipants.value_or(kDefaultMaxParticipants),
       .createdAt = DateTime::now(true),
       .state = ActivityState::scheduled});
  co_await std::move(write);
}

// Returns an activity to an unpublished state and removes its rooms with their messages. A failure
// before or during the last commit is thrown to the caller, and the public copy and the notices
// are then left alone.
QCoro::Task<> InvitationService::cancelActivity(Activity activity) {
  const QString id = requireId(activity);
  // Decided from the state the activity had before the cancel. One that is finished, ongoing or
  // rescheduled is cancelled without notices.
  const bool notify = activity.state != ActivityState::finished &&
                      activity.state != ActivityState::ongoing &&
                      activity.state != ActivityState::rescheduled;
  // An activity that is ready to publish stays so and can be released again; any other goes back
  // to incomplete.
  const ActivityState target =
      activity.isReadyToPublish() ? ActivityState::notScheduled : ActivityState::incomplete;
  const auto store = models::globalDocumentStore();

  // The host's rooms of the activity: a room is read by its members only.
  auto readingRooms = store->collection(QStringLiteral("rooms"))
                          .whereEqualTo(QStringLiteral("activity_id"), id)
                          .whereArrayContains(QStringLiteral("participants"), requireUid())
                          .get();
  const auto rooms = co_await std::move(readingRooms);
  QList<DocumentReference> messages;
  QStringList receivers;
  // Messages and people are gathered before anything is removed, because the participant lists go
  // away with the rooms. Someone who sits in two rooms is listed once and so gets one notice.
  for (const auto& room : rooms.docs()) {
    auto readingMessages = room.reference().collection(QStringLiteral("messages")).get();
    const auto inRoom = co_await std::move(readingMessages);
    for (const auto& message : inRoom.docs()) messages.append(message.reference());
    for (const Value& uid : room.data().value(QStringLiteral("participants")).toArray()) {
      if (uid.isString() && !receivers.contains(uid.toString())) receivers.append(uid.toString());
    }
  }

  // One commit resets the activity and removes its rooms together. Messages that do not fit in it
  // go first, in commits of their own: a room's messages may be removed only while the room
  // exists, and how many a room holds must never stop a cancel.
  const qsizetype roomForMessages =
      std::max<qsizetype>(0, platform::store::kMaxWritesPerCommit - 1 - rooms.size());
  // The 1 taken off above is the activity's own update. If the maximum were 500, with 2 rooms and
  // 1200 messages, the last commit could hold 497 messages; the loop would remove 500, then 203,
  // and leave exactly those 497.
  while (messages.size() > roomForMessages) {
    auto batch = store->batch();
    const qsizetype take = std::min<qsizetype>(platform::store::kMaxWritesPerCommit,
                                               messages.size() - roomForMessages);
    for (qsizetype i = 0; i < take; ++i) batch.remove(messages[i]);
    auto committing = batch.commit();
    co_await std::move(committing);
    // Only messages whose commit went through leave the list, so what remains is what the last
    // commit still has to remove.
    messages.remove(0, take);
  }
  auto batch = store->batch();
  batch.update(store->doc(QStringLiteral("activities/") + id),
               Activity::TransactionUpdate(QStringList{activity.uid}, target).toMap());
  for (const auto& room : rooms.docs()) batch.remove(room.reference());
  for (const DocumentReference& message : std::as_const(messages)) batch.remove(message);
  auto committing = batch.commit();
  co_await std::move(committing);

  // The public copy of a shared invitation must not go on offering what was called off: it takes
  // the state the activity now has.
  auto marking = markWebCopy(id, target);
  co_await std::move(marking);

  // Only a cancel that took place is announced, and only once; the host who called it off needs
  // no notice of it.
  receivers.removeAll(activity.uid);
  if (notify) {
    auto notifying = notifyCancelled(receivers, activity);
    co_await std::move(notifying);
  }
}

QCoro::Task<> InvitationService::markWebCopy(QString activityId, ActivityState state) {
  const auto copy =
      models::globalDocumentStore()->doc(QStringLiteral("activities_web/") + activityId);
  try {
    auto reading = copy.get();
    const auto found = co_await std::move(reading);
    // An activity without a public copy has nothing to mark, and none is created for it.
    if (!found.exists()) co_return;
    // The state is written as its name, found by using the enum's number as an index. The
    // descriptor's names must therefore stand in the order of the enum's values, counting from 0.
    auto writing =
        copy.update({{QStringLiteral("state"),
                      models::enumDescriptor(state).names().at(static_cast<int>(state))}});
    co_await std::move(writing);
  } catch (const std::exception& e) {
    // The cancel stands; a copy left behind says less than a cancel undone would.
    qWarning().noquote() << "cancelActivity web copy of" << activityId << "failed:" << e.what();
  }
}

QCoro::Task<> InvitationService::deleteActivity(Activity activity) {
  // The cancel comes first: if it throws, the activity is not marked as deleted and the call can
  // be repeated.
  const QString id = requireId(activity);
  // Its participants hear of it and its rooms go, as with any cancel; then it is gone for good.
  auto cancelling = cancelActivity(activity);
  co_await std::move(cancelling);
  // The document itself stays in the store; the deletion time keeps it out of the queries here
  // that ask for a null one.
  auto writing = models::activitiesRef().doc(id).update({.deletedAt = DateTime::now(true)});
  co_await std::move(writing);
  auto removing = removeActivityWebShareSnapshot(id);
  co_await std::move(removing);
}

// The notices go through the messaging service, which writes them and logs its own failures.
QCoro::Task<> InvitationService::notifyCancelled(QStringList receivers, Activity activity) {
  // Receivers are served one after another, and each one's settings are read just before sending.
  // Someone who turned the notices off is skipped, but a missing messaging service ends the whole
  // run, as nobody could be told.
  const QString text = cancelNoticeText(activity);
  if (requireUid().isEmpty()) co_return;
  const auto store = models::globalDocumentStore();
  for (const QString& receiver : std::as_const(receivers)) {
    try {
      auto reading = store->doc(QStringLiteral("users/") + receiver).get();
      const auto member = co_await std::move(reading);
      auto* messaging = ServiceRegistry::instance().tryFind<MessagingService>();
      if (!messaging) co_return;
      if (!wantsCancelNotices(member)) continue;
      auto sending = messaging->sendNotice(receiver, text);
      co_await std::move(sending);
    } catch (const std::exception& e) {
      // The cancel stands; one lost notice must not stop the others.
      qWarning().noquote() << "cancelActivity notice to" << receiver << "failed:" << e.what();
    }
  }
}

QCoro::Task<> InvitationService::toggleVisible(Activity activity) {
  const QString id = requireId(activity);
  // The new value is the opposite of the one in the copy passed in, not of the stored one, so a
  // second toggle needs a refreshed copy.
  auto write = models::activitiesRef().doc(id).update({.invisible = !activity.invisible});
  co_await std::move(write);
}

// Removing the public copy is a side task: a blank id does nothing, and a failure is logged
// instead of thrown, so the deletion that called it still counts as done.
QCoro::Task<> InvitationService::removeActivityWebShareSnapshot(QString activityId) {
  const QString id = activityId.trimmed();
  if (id.isEmpty()) co_return;
  try {
    auto remove =
        models::globalDocumentStore()->doc(QStringLiteral("activities_web/") + id).remove();
    co_await std::move(remove);
  } catch (const std::exception& e) {
    qWarning().noquote() << "removeActivityWebShareSnapshot(" + id + "): " << e.what();
  }
}

// ---- Joining ----

QCoro::Task<> InvitationService::sendJoinRequest(Activity activity, QString message) {
  const QString uid = requireUid();
  const QString id = requireId(activity);
  // Counts this member's notifications for the activity that nobody has reacted to yet. Once the
  // host has reacted, the old request no longer counts and the member may ask again.
  auto counting = models::notificationsRef()
                      .whereSenderUid({.isEqualTo = uid})
                      .whereActivityId({.isEqualTo = id})
                      .whereReactedAt({.isNull = true})
                      .reference()
                      .count();
  const qint64 pending = co_await std::move(counting);
  // A member who already takes part gets the same refusal as one whose request is still waiting.
  if (pending > 0 || activity.participants.contains(uid)) throw refused("joinRequestAlreadySent");

  // The stored setting decides, not the copy the caller holds.
  auto reading = models::globalDocumentStore()->doc(QStringLiteral("activities/") + id).get();
  const auto fresh = co_await std::move(reading);
  // Approval is skipped only when the stored field is exactly true; a missing document or field
  // leaves the decision with the host.
  const bool skipApproval =
      fresh.exists() && fresh.data().value(QStringLiteral("skip_join_approval")) == Value(true);

  const Notification request{.type = models::NotificationType::joinRequest,
                             .receiverUid = activity.uid,
                             .senderUid = uid,
                             .message = message,
                             .activityId = id,
                             .participantCount = 1,
                             .createdAt = DateTime::now(true),
                             .accepted = false};
  auto add = models::notificationsRef().add(request);
  const QString nid = (co_await std::move(add)).id();

  // The request is stored before the backend is called, because the call names it by its id. If
  // the call fails, the member has still asked and this method ends normally.
  if (skipApproval && !nid.isEmpty()) {
    try {
      auto calling = call(QString::fromLatin1("actionAutoAcceptJoinRequest"),
                          QVariantMap{{QStringLiteral("nid"), nid}});
      co_await std::move(calling);
    } catch (const std::exception& e) {
      // The request stays; the host can still accept it by hand.
      qWarning().noquote() << "actionAutoAcceptJoinRequest failed:" << e.what();
    }
  }
}

QCoro::Task<bool> InvitationService::hasPendingJoinRequests(Activity activity) {
  // An activity without an id has not been stored, so no request can refer to it.
  if (!activity.id) co_return false;
  // Join requests go to the host: the filter keeps the query within what the host may read.
  auto counting = models::notificationsRef()
                      .whereReceiverUid({.isEqualTo = activity.uid})
                      .whereActivityId({.isEqualTo = *activity.id})
                      .whereType({.isEqualTo = models::NotificationType::joinRequest})
                      .whereReactedAt({.isNull = true})
                      .reference()
                      .count();
  co_return (co_await std::move(counting)) > 0;
}

QCoro::Task<> InvitationService::acceptJoinRequest(Notification request) {
  if (!request.id || request.id->isEmpty())
    throw Error(errc::kInvalidArgument, QStringLiteral("the join request has no id"));
  // Only the request's id is sent; this method writes nothing to the store itself.
  auto calling = call(QString::fromLatin1("actionAcceptJoinRequest"),
                      QVariantMap{{QStringLiteral("nid"), *request.id}});
  co_await std::move(calling);
}

// A guest gets a translated request to log in here, where requireUid would throw a plain technical
// message. All three checks come before the backend call, and the last one relies on the
// participants in the caller's copy.
QCoro::Task<> InvitationService::joinActivityPreApproved(Activity activity) {
  const std::optional<QString> uid =
      m_dependencies.signedInUid ? m_dependencies.signedInUid() : std::nullopt;
  if (!uid || uid->isEmpty()) throw refused("guestLoginRequiredTitle");
  if (!activity.id || activity.id->isEmpty()) throw refused("activityNotExists");
  if (activity.participants.contains(*uid)) throw refused("joinRequestAlreadySent");
  auto calling = call(QString::fromLatin1("actionJoinActivityPreApproved"),
                      QVariantMap{{QStringLiteral("activity_id"), *activity.id}});
  co_await std::move(calling);
}

QCoro::Task<> InvitationService::leaveActivity(Activity activity) {
  const QString id = requireId(activity);
  auto calling = call(QString::fromLatin1("actionLeaveActivity"),
                      QVariantMap{{QStringLiteral("activity_id"), id}});
  co_await std::move(calling);
}

QCoro::Task<> InvitationService::removeParticipant(Activity activity, QString participantUid) {
  // This function expects its ids under aid and fuid, unlike leaving and pre-approved joining,
  // which use activity_id.
  auto calling = call(QString::fromLatin1("actionRemoveParticipant"),
                      QVariantMap{{QStringLiteral("aid"), activity.id.value_or(QString())},
                                  {QStringLiteral("fuid"), participantUid}});
  co_await std::move(calling);
}

QCoro::Task<> InvitationService::removeWebGuestRsvp(QString rsvpId) {
  auto calling = call(QString::fromLatin1("actionRemoveWebGuestRsvp"),
                      QVariantMap{{QStringLiteral("rsvp_id"), rsvpId}});
  co_await std::move(calling);
}

// ---- Weekly republishing and time conflicts ----

QCoro::Task<QList<Activity>> InvitationService::getConflictingActivities(
    QString hostUid, DateTime start, qint64 durationSeconds, std::optional<QString> excludeId) {
  // The span runs from the start for the given number of seconds: 18:00 with 7200 ends at 20:00.
  // It overlaps an activity from 19:30 to 21:00, but not one that starts at 20:00.
  const DateTime end = start.addSecs(durationSeconds);
  // Only scheduled activities that are not deleted can be in the way; drafts, finished and
  // rescheduled ones are not looked at.
  auto reading = models::activitiesRef()
                     .whereUid({.isEqualTo = hostUid})
                     .whereState({.isEqualTo = ActivityState::scheduled})
                     .whereDeletedAt({.isNull = true})
                     .get();
  const auto published = co_await std::move(reading);
  QList<Activity> conflicting;
  for (const auto& doc : published.docs()) {
    // The activity being moved is left out by its id, so that it cannot conflict with its own
    // stored time.
    if (excludeId && doc.id() == *excludeId) continue;
    const Activity& other = doc.data();
    if (!hasOccurrence(other)) continue;
    // Half-open spans: one that ends as the other starts does not overlap it.
    if (start.isBefore(endOf(other)) && end.isAfter(*other.startedAt)) conflicting.append(other);
  }
  co_return conflicting;
}

QCoro::Task<bool> InvitationService::hasTimeConflict(QString hostUid, DateTime start,
                                                     qint64 durationSeconds,
                                                     std::optional<QString> excludeId) {
  auto finding = getConflictingActivities(hostUid, start, durationSeconds, excludeId);
  const auto found = co_await std::move(finding);
  co_return !found.isEmpty();
}

// Moves the member's weekly activities that have ended to their next start, one after another.
// Each conflict check reads the store again, so an activity republished earlier in the run already
// blocks a later one that would overlap it. One that conflicts or is refused keeps its old data
// and is named in the outcome.
QCoro::Task<InvitationService::RepublishOutcome>
InvitationService::checkAndRepublishWeeklyExpired() {
  const std::optional<QString> signedIn =
      m_dependencies.signedInUid ? m_dependencies.signedInUid() : std::nullopt;
  // With nobody signed in there is nothing to do, and the empty outcome is not an error.
  if (!signedIn || signedIn->isEmpty()) co_return RepublishOutcome();
  const QString uid = *signedIn;
  auto reading = models::activitiesRef()
                     .whereUid({.isEqualTo = uid})
                     .whereState({.whereIn = QList<ActivityState>{ActivityState::scheduled,
                                                                  ActivityState::finished,
                                                                  ActivityState::rescheduled}})
                     .whereDeletedAt({.isNull = true})
                     .get();
  const auto mine = co_await std::move(reading);
  const DateTime now = DateTime::now(true);
  RepublishOutcome outcome;
  // Read once a finished or rescheduled activity is due: published again it takes one more of
  // the member's open invitations, which the backend refuses past the limit.
  std::optional<std::pair<qint64, qint64>> open;
  for (const auto& doc : mine.docs()) {
    const Activity& activity = doc.data();
    if (!activity.weeklyRepeat || !hasOccurrence(activity)) continue;
    // An activity is due from the moment it ends; one that is still running or lies ahead is left
    // alone.
    if (now.isBefore(endOf(activity))) continue;
    // The next occurrence after now, not after the old end: an activity left overdue for weeks
    // (the app was not running) comes back in one run, never at a start already past.
    const std::optional<DateTime> next = activity.getNextOccurrenceAfter(now);
    if (!next) continue;
    auto checking = hasTimeConflict(uid, *next, *activity.duration, doc.id());
    const bool conflict = co_await std::move(checking);
    if (conflict) {
      outcome.conflicting.append(activity.name);
      continue;
    }
    // An activity still marked as scheduled already counts among the open ones, so moving it takes
    // no further place and skips the limit.
    const bool opens = activity.state != ActivityState::scheduled;
    // The count and the limit are read at most once per run; afterwards the count is kept up to
    // date in memory.
    if (opens && !open) {
      auto counting = openAndLimit(uid);
      open = co_await std::move(counting);
    }
    // With two open of three allowed, the first finished activity goes through and makes it three,
    // and the next one is reported as refused without a write.
    if (opens && open->first >= open->second) {
      outcome.refused.append({doc.id(), activity.name});
      continue;
    }
    try {
      // The new occurrence starts with the host alone, so last week's participants have to join
      // again. Start, state and weekdays change in the same update, so no reader sees a new start
      // with old weekdays.
      auto write = models::activitiesRef().doc(doc.id()).update(
          {.startedAt = *next,
           .participants = QStringList{uid},
           .state = ActivityState::scheduled,
           .repeatOnWeekdays = weekdaysForNewStart(activity, *next)});
      co_await std::move(write);
    } catch (const Error& e) {
      // A refusal is about this activity alone; any other failure ends the run.
      if (e.code() != QLatin1String(errc::kPermissionDenied)) throw;
      // The backend can refuse even when the count above left room. The activity is then reported
      // like one over the limit, and the loop goes on.
      qWarning().noquote() << "republishing" << doc.id() << "refused:" << e.message();
      outcome.refused.append({doc.id(), activity.name});
      continue;
    }
    // Reached only after a successful write, since a refusal leaves the loop body earlier; a
    // refused activity therefore uses up no place.
    if (opens) ++open->first;
  }
  co_return outcome;
}

// Moves a weekly activity to its first occurrence after the given moment, which need not be now.
// State and participants stay as they are, unlike in republishing. An activity that does not
// repeat, has no id or has no next occurrence is passed over silently.
QCoro::Task<> InvitationService::skipWeeklyToNextAfter(Activity activity, DateTime moment) {
  if (!activity.weeklyRepeat || !activity.id) co_return;
  const std::optional<DateTime> next = activity.getNextOccurrenceAfter(moment);
  if (!next) co_return;
  auto write =
      models::activitiesRef()
          .doc(*activity.id)
          .update({.startedAt = *next, .repeatOnWeekdays = weekdaysForNewStart(activity, *next)});
  co_await std::move(write);
}

// Turns the days the host means into the days by UTC date. For a start at 02:00 local time at
// UTC+8, which is the day before in UTC, local day 2 is stored as 1.
QList<qint64> InvitationService::storedWeekdays(const QList<qint64>& localWeekdays,
                                                const DateTime& start) {
  return shiftedWeekdays(localWeekdays, utcDayShift(start));
}

// The reverse of storedWeekdays, with the sign of the shift turned: stored day 1 becomes 2 again
// in the same example. It must get the start that the stored days belong to, since another start
// may have another shift.
QList<qint64> InvitationService::localWeekdays(const QList<qint64>& storedWeekdays,
                                               const DateTime& start) {
  return shiftedWeekdays(storedWeekdays, -utcDayShift(start));
}

models::Opt<QList<qint64>> InvitationService::weekdaysForNewStart(const Activity& activity,
                                                                  const DateTime& newStart) {
  // The days go back to local ones by the old start and forward again by the new one, because the
  // shift can change between them. A weekly 19:30 at UTC-5 falls on the next UTC day, so local day
  // 2 is stored as 3. Once summer time makes it UTC-4, 19:30 is 23:30 UTC on the same day and must
  // be stored as 2; keeping the 3 would move the activity by a day.
  if (activity.repeatOnWeekdays.isEmpty()) return {};
  // The card reads the days of a record without a start against now; so does this.
  const QList<qint64> local =
      localWeekdays(activity.repeatOnWeekdays, activity.startedAt.value_or(DateTime::now(true)));
  return storedWeekdays(local, newStart);
}

}  // namespace mrv
