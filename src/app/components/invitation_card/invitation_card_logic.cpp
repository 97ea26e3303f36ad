/*
 * Drives one activity card: it holds a copy of the activity, derives the texts, colour roles and
 * flags that the view shows, and carries out the host's actions. The copy is seeded from the
 * owning list, then replaced by each live snapshot through apply(), which refreshes the audience
 * text and emits changed(). Most actions write to the store and leave m_record alone, so their
 * result comes back through that same listener. The request methods start the coroutines in the
 * background, several of them turning failures into toasts. A start just written is remembered by
 * the owner, and baseStart() prefers it until the live document agrees.
 */
#include "invitation_card_logic.h"

#include <QDebug>
#include <QPointer>
#include <QSet>

#include "app/components/invitation_card/activity_notice_fingerprint.h"
#include "app/components/invitation_card/invitation_cards_owner.h"
#include "app/components/invitation_card/stay_details_rows_logic.h"
#include "app/components/profile_share_sheet/profile_share_sheet.h"
#include "app/components/venue_search/venue_search_logic.h"
#include "app/i18n/translator.h"
#include "app/models/friend.h"
#include "app/models/group.h"
#include "app/models/record/global_references.h"
#include "app/services/followed_venues_service.h"
#include "app/services/invitation_service.h"
#include "app/services/notifications/messaging_service.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/user_service.h"
#include "app/utils/crash_reports.h"
#include "app/utils/date_pattern.h"
#include "card_changes.h"
#include "card_editors.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/service_registry.h"
#include "platform/store/document_store.h"
#include "venue_manage_sheet_logic.h"
#include "web_copy.h"

namespace mrv {

using models::Activity;
using models::ActivityState;
using platform::store::DateTime;
using platform::store::MapValue;
using platform::store::Value;

namespace {

// The entry in an activity's groups that addresses all friends instead of one group document.
constexpr auto kAll = "all";
// Shown by startMain() and lengthText() when the activity has no start or no duration to format.
constexpr auto kDatePlaceholder = "Xxx, Xxx XX, XX:XX xx";
constexpr auto kLengthPlaceholder = "?d ?h ?m";

QString textOf(const std::exception& e) {
  // The message of the engine's own Error is preferred, since that is the text meant for display;
  // other exceptions give their what().
  if (const auto* error = dynamic_cast<const Error*>(&e)) return error->message();
  return QString::fromUtf8(e.what());
}

void toast(const QString& text) {
  OverlayService::instance().showToast(text);
}

// A failure of the store, the backend's steps or another platform interface, as opposed to a
// refusal the member can act on (the service's translated texts), a record that could not be read
// or a wait that ran out: the member gets the general text, the crash reporter the details.
bool isPlatformError(const std::exception& e) {
  const auto* error = dynamic_cast<const Error*>(&e);
  // A timeout is sorted out before its code is looked at, so it counts as no platform error
  // whatever code it carries. Exceptions that are not an Error end here too.
  if (!error || dynamic_cast<const TimeoutError*>(&e)) return false;
  static const QStringList kNotPlatform{
      QString::fromLatin1(errc::kFailedPrecondition), QString::fromLatin1(errc::kTypeError),
      QString::fromLatin1(errc::kArgumentError), QString::fromLatin1(errc::kFormatError)};
  return !kNotPlatform.contains(error->code());
}

// The pills' day names, by day number 1 (Monday) .. 7 (Sunday).
QString dayLabel(int day) {
  static const char* const names[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  // `day` must be 1 to 7, as it indexes the array without a check; pillOrder() supplies only such
  // values. Day 7 reads names[6], "Sun".
  return QString::fromLatin1(names[day - 1]);
}
QString dayLetter(int day) {
  static const char* const letters[] = {"M", "T", "W", "T", "F", "S", "S"};
  return QString::fromLatin1(letters[day - 1]);
}

// Runs a venue action in the background; its failure shows as a toast.
void spawnToastingFailure(QCoro::Task<> action, const QString& label) {
  // The lambda captures nothing and takes the task as a parameter. Parameters live in the
  // coroutine's frame, whereas captures would be gone with the lambda object when this function
  // returns.
  auto run = [](QCoro::Task<> task) -> QCoro::Task<> {
    try {
      co_await std::move(task);
    } catch (const std::exception& e) {
      toast(textOf(e));
    }
  };
  spawn(run(std::move(action)), label);
}

}  // namespace

const QList<int>& InvitationCardLogic::pillOrder() {
  // The week is shown from Sunday, while the day numbers keep Monday as 1 and Sunday as 7.
  static const QList<int> order{7, 1, 2, 3, 4, 5, 6};
  return order;
}

InvitationCardLogic::InvitationCardLogic(QObject* parent) : QObject(parent) {}

InvitationCardLogic::~InvitationCardLogic() = default;

InvitationCardsOwner* InvitationCardLogic::tab() const {
  // A card handed to a list stays with it: once the list has gone it has no screen at all.
  if (m_ownerSet) return dynamic_cast<InvitationCardsOwner*>(m_owner.data());
  return registeredInvitationCardsOwner();
}

void InvitationCardLogic::setOwner(QObject* owner) {
  // The m_ownerSet test matters for a null owner: it equals an m_owner that was cleared, yet must
  // still go through to return the card to the registered owner.
  if (m_ownerSet && owner == m_owner) return;
  m_owner = owner;
  m_ownerSet = owner != nullptr;
  emit ownerChanged();
  // A record that is already here may be newer than the list's, so a change of owner seeds only a
  // card that has none.
  if (!m_hasRecord) {
    seedFromOwner();
    if (m_hasRecord) emit changed();
  }
}

// Copies the listed activity with this card's id, so the card has content before its first live
// snapshot. When the owner is absent or does not list the id, the record stays as it was.
void InvitationCardLogic::seedFromOwner() {
  if (auto* owner = tab()) {
    for (const Activity& listed : owner->listedActivities()) {
      if (listed.id == m_activityId) {
        m_record = listed;
        m_hasRecord = true;
        break;
      }
    }
  }
}

void InvitationCardLogic::setActivityId(const QString& id) {
  if (id == m_activityId) return;
  m_activityId = id;
  emit activityIdChanged();
  // Seeding comes before listening, so that an older listed copy cannot overwrite a live one. The
  // audience text is derived last from whichever record is present, and a single changed() covers
  // all of it.
  seedFromOwner();
  listen();
  refreshAudience();
  emit changed();
}

// Puts a record on the card without subscribing to it. m_activityId is not set from the record, so
// deleteActivity(), weeklyEditable() and openEditor() keep refusing until setActivityId() is
// called.
void InvitationCardLogic::setRecord(const Activity& record) {
  m_record = record;
  m_hasRecord = true;
  refreshAudience();
  emit changed();
}

void InvitationCardLogic::listen() {
  // The former subscription is dropped first, also when the id has become empty, so snapshots of
  // the previous activity no longer reach apply().
  m_live = {};
  if (m_activityId.isEmpty()) return;
  m_live = models::activitiesRef()
               .doc(m_activityId)
               .snapshots(
                   [this](const models::ActivityDocumentSnapshot& snapshot) {
                     // A document that is gone leaves the card on the record it had.
                     if (snapshot.exists() && snapshot.data()) apply(*snapshot.data());
                   },
                   [](const Error& error) {
                     qWarning().noquote() << "InvitationCard live:" << error.message();
                   });
}

void InvitationCardLogic::apply(const Activity& record) {
  m_record = record;
  m_hasRecord = true;
  // The live document has caught up with a start an editor wrote.
  if (auto* owner = tab(); owner && m_record.startedAt) {
    const auto written = owner->lastWrittenStarts().constFind(m_activityId);
    if (written != owner->lastWrittenStarts().constEnd()) {
      // The difference is cut to whole seconds, so starts 2.9 seconds apart give 2 and count as
      // the same, while 3.0 seconds do not. Once they match, the remembered start is cleared and
      // baseStart() uses the record again.
      const qint64 apart =
          (m_record.startedAt->microsSinceEpoch() - written->microsSinceEpoch()) / 1'000'000;
      if (apart >= -2 && apart <= 2) owner->setLastWrittenStartedAt(m_activityId, std::nullopt);
    }
  }
  refreshAudience();
  emit changed();
}

// ---- Derived values ----

bool InvitationCardLogic::released() const {
  // An ongoing or rescheduled activity counts as released even when enabled() is false.
  return m_record.enabled() || m_record.state == ActivityState::ongoing ||
         m_record.state == ActivityState::rescheduled;
}

QString InvitationCardLogic::statusText() const {
  if (m_record.state == ActivityState::ongoing)
    return mrv::tr(QStringLiteral("notCompletedReschedule"));
  return m_record.status();
}

bool InvitationCardLogic::canDelete() const {
  return m_record.state == ActivityState::notScheduled ||
         m_record.state == ActivityState::incomplete || m_record.state == ActivityState::finished;
}

bool InvitationCardLogic::showsAllSetBadge() const {
  // Marks an activity that is not out yet but has all it needs for publishing; the states are the
  // ones in which it may also be deleted.
  return !m_record.enabled() && canDelete() && m_record.isReadyToPublish();
}

bool InvitationCardLogic::isHost() const {
  const auto me = card::signedInUid();
  // With nobody signed in the answer is false, which also closes the host-only actions such as
  // addVenue() and removeVenue().
  return me && *me == m_record.uid;
}

QString InvitationCardLogic::contentRole() const {
  // The order decides: a published activity gets its colour first, then one that could be
  // published, and an incomplete one is left faint.
  if (m_record.enabled()) return QStringLiteral("onTertiaryContainer");
  if (m_record.isReadyToPublish()) return QStringLiteral("onSurface");
  return QStringLiteral("onSurfaceFaint");
}

QString InvitationCardLogic::valueRole() const {
  return m_record.enabled() ? QStringLiteral("onTertiaryContainer") : contentRole();
}

QString InvitationCardLogic::startValueRole() const {
  if (!m_record.startedAt) return QStringLiteral("onSurfaceFaint");
  // A weekly activity whose first start has passed is not late as long as another occurrence lies
  // ahead, so it escapes the error colour below.
  const bool weeklyAhead = m_record.weeklyRepeat && m_record.nextUpcomingStart();
  if (!m_record.enabled() && !m_record.startedAt->isAfter(DateTime::now(true)) && !weeklyAhead)
    return QStringLiteral("error");
  return valueRole();
}

QVariantMap InvitationCardLogic::rows() const {
  const Activity& a = m_record;
  const bool nextShown = a.weeklyRepeat && a.nextUpcomingStart();
  // Each row carries its text and a missing flag; an absent value and an empty string both count
  // as missing.
  const auto row = [](const std::optional<QString>& value) {
    const QString text = value.value_or(QString());
    return QVariantMap{{QStringLiteral("value"), text},
                       {QStringLiteral("missing"), text.isEmpty()}};
  };
  QVariantMap out;
  out.insert(QStringLiteral("startDate"),
             row(nextShown ? a.displayStartDate() : a.formatedStartDate()));
  out.insert(QStringLiteral("startTime"),
             row(nextShown ? a.displayStartTime() : a.formatedStartTime()));
  out.insert(QStringLiteral("duration"), row(a.formatedDuration()));
  out.insert(QStringLiteral("description"), row(a.description));
  out.insert(QStringLiteral("address"), row(a.address));
  out.insert(QStringLiteral("maxParticipants"),
             row(a.maxParticipants
                     ? std::optional<QString>(mrv::tr(QStringLiteral("maxParticipantsTemplate"),
                                                      {QString::number(*a.maxParticipants)}))
                     : std::nullopt));
  QVariantMap audience =
      row(m_audienceText.isEmpty() ? std::nullopt : std::optional<QString>(m_audienceText));
  // The flag is set again from the groups because the text is also empty while the group names are
  // loading, and an audience that was chosen must not show as missing then.
  audience.insert(QStringLiteral("missing"), a.groups.isEmpty());
  out.insert(QStringLiteral("audience"), audience);
  return out;
}

QStringList InvitationCardLogic::missingHints() const {
  return m_record.missingFieldsForPublish();
}

QStringList InvitationCardLogic::presenceIds() const {
  QStringList ids;
  for (const QString& id : m_record.presenceIds)
    if (!id.trimmed().isEmpty()) ids.append(id);
  return ids;
}

bool InvitationCardLogic::weeklyEditable() const {
  // A finished, ongoing or rescheduled activity keeps its weekly settings. setWeeklyRepeat() and
  // toggleWeekday() test this again before they write.
  return !m_activityId.isEmpty() && m_record.state != ActivityState::finished &&
         m_record.state != ActivityState::ongoing && m_record.state != ActivityState::rescheduled;
}

QList<qint64> InvitationCardLogic::localWeekdays() const {
  // The conversion from stored to local days needs a start as its reference; the present time
  // stands in when the activity has none.
  return InvitationService::localWeekdays(m_record.repeatOnWeekdays,
                                          m_record.startedAt.value_or(DateTime::now(true)));
}

QVariantList InvitationCardLogic::weekdayPills() const {
  const QList<qint64> chosen = localWeekdays();
  QVariantList pills;
  for (const int day : pillOrder()) {
    pills.append(QVariantMap{{QStringLiteral("day"), day},
                             {QStringLiteral("label"), dayLabel(day)},
                             {QStringLiteral("letter"), dayLetter(day)},
                             {QStringLiteral("chosen"), chosen.contains(day)}});
  }
  return pills;
}

QStringList InvitationCardLogic::collapsedWeekdays() const {
  const QList<qint64> chosen = localWeekdays();
  QStringList labels;
  // Walking pillOrder() and not the chosen days gives the labels the same Sunday-first order as
  // the pills: chosen days 1, 3 and 7 read Sun, Mon, Wed.
  for (const int day : pillOrder())
    if (chosen.contains(day)) labels.append(dayLabel(day));
  return labels;
}

// The start from which the next occurrence is counted. A start that was just written wins over the
// record, so the shown date does not fall back to the old one while the live document is still on
// its way.
std::optional<DateTime> InvitationCardLogic::baseStart() const {
  if (auto* owner = tab()) {
    const auto written = owner->lastWrittenStarts().constFind(m_activityId);
    if (written != owner->lastWrittenStarts().constEnd()) return *written;
  }
  return m_record.startedAt;
}

QString InvitationCardLogic::nextOccurrenceText() const {
  if (!m_record.weeklyRepeat) return {};
  const auto next = Activity::nextOccurrenceAfter(DateTime::now(true), baseStart(), true,
                                                  m_record.repeatOnWeekdays);
  // No further occurrence leaves the label empty instead of showing its prefix alone.
  if (!next) return {};
  return mrv::tr(QStringLiteral("nextOccurrenceLabel")) +
         formatDatePattern(next->toLocal(), u"EEE, MMM d, hh:mm a");
}

bool InvitationCardLogic::skipApprovalShown() const {
  return isHost() && m_record.state != ActivityState::finished;
}

// Gives the date and time without the AM/PM marker, which startMarker() supplies. Both take the
// same branches, so the two halves always describe the same moment: "Fri, Mar 7, 06:30" here goes
// with "PM" there.
QString InvitationCardLogic::startMain() const {
  if (m_record.weeklyRepeat) {
    const auto next = Activity::nextOccurrenceAfter(DateTime::now(true), baseStart(), true,
                                                    m_record.repeatOnWeekdays);
    if (next) return formatDatePattern(next->toLocal(), u"EEE, MMM d, hh:mm");
  }
  const auto main = m_record.formatedStartedAtStart();
  const auto marker = m_record.formatedStartedAtEnd();
  // Both halves must exist. If one is missing, the placeholder is shown here and startMarker()
  // returns nothing, as the placeholder already contains its own marker.
  if (!main || !marker) return QString::fromLatin1(kDatePlaceholder);
  return *main;
}

QString InvitationCardLogic::startMarker() const {
  if (m_record.weeklyRepeat) {
    const auto next = Activity::nextOccurrenceAfter(DateTime::now(true), baseStart(), true,
                                                    m_record.repeatOnWeekdays);
    if (next) return formatDatePattern(next->toLocal(), u"a");
  }
  const auto main = m_record.formatedStartedAtStart();
  const auto marker = m_record.formatedStartedAtEnd();
  if (!main || !marker) return {};
  return *marker;
}

QString InvitationCardLogic::lengthText() const {
  return m_record.formatedDuration().value_or(QString::fromLatin1(kLengthPlaceholder));
}

bool InvitationCardLogic::hasCover() const {
  return m_record.advancedCoverUrl && !m_record.advancedCoverUrl->isEmpty();
}

bool InvitationCardLogic::visibilityEnabled() const {
  // Without a limit the switch stays usable; with one it closes once the participants reach it.
  // With a limit of 4, three participants leave it open and four close it.
  return !m_record.maxParticipants || m_record.participants.size() < *m_record.maxParticipants;
}

// On a cover image the text uses white in three strengths in place of the theme colours, following
// the same three cases as contentRole().
QString InvitationCardLogic::titleRole() const {
  if (!hasCover()) return contentRole();
  if (m_record.enabled()) return QStringLiteral("white96");
  return m_record.isReadyToPublish() ? QStringLiteral("white88") : QStringLiteral("white38");
}

QString InvitationCardLogic::dateRole() const {
  const bool cover = hasCover();
  const bool nextShown =
      m_record.weeklyRepeat && Activity::nextOccurrenceAfter(DateTime::now(true), baseStart(), true,
                                                             m_record.repeatOnWeekdays);
  if (m_record.enabled())
    return cover ? QStringLiteral("white96") : QStringLiteral("onTertiaryContainer");
  // An upcoming weekly occurrence is tested before the start itself, because the stored start may
  // be past while the card shows the next date. What remains after the next test is a start that
  // has passed, and that gets the error colour.
  if (nextShown) return cover ? QStringLiteral("white92") : QStringLiteral("onSurface");
  if (!m_record.startedAt || m_record.isStartedInFuture())
    return cover ? QStringLiteral("white38") : QStringLiteral("onSurfaceFaint");
  return cover ? QStringLiteral("errorStrong") : QStringLiteral("errorFaint");
}

QString InvitationCardLogic::openSlotsTextOf(const Activity& activity) {
  // Open joining is tested first, so such an activity shows this text and its places are not
  // counted.
  if (activity.skipJoinApproval) return mrv::tr(QStringLiteral("activityAnyoneCanJoin"));
  if (!activity.maxParticipants) return {};
  // With a limit of 8, six participants leave 2 and give the plural text, seven give the singular
  // one, and eight or more give nothing.
  const qint64 open = *activity.maxParticipants - activity.participants.size();
  if (open < 1) return {};
  if (open == 1) return mrv::tr(QStringLiteral("activitySpotsLeftOne"));
  return mrv::tr(QStringLiteral("activitySpotsLeftTemplate"), {QString::number(open)});
}

// ---- Audience text ----

void InvitationCardLogic::refreshAudience() {
  const Activity& a = m_record;
  QStringList named;
  for (const QString& g : a.groups)
    if (!g.trimmed().isEmpty()) named.append(g);
  const auto me = card::signedInUid();
  // Names are looked up only for a signed-in member and at least one entry that is not blank.
  // Ongoing activities, and incomplete ones inherited from another, show their entries as they
  // are.
  const bool namedMode = a.state != ActivityState::ongoing &&
                         !(a.state == ActivityState::incomplete && a.inheritedFrom) && me &&
                         !named.isEmpty();
  const QString before = m_audienceText;
  if (a.groups.isEmpty()) {
    m_audienceText.clear();
  } else if (!namedMode) {
    m_audienceText =
        mrv::tr(QStringLiteral("broadcastGroupTemplate"), {a.groups.join(QStringLiteral(", "))});
  } else {
    // The member's groups are subscribed to once, on first need. Each snapshot calls this method
    // again, and the isActive() test keeps that call from subscribing a second time.
    if (!m_groups.isActive()) {
      const QPointer<InvitationCardLogic> alive(this);
      m_groups = models::groupsRef()
                     .whereUid({.isEqualTo = *me})
                     .snapshots(
                         [this](const models::GroupQuerySnapshot& snapshot) {
                           // A snapshot brings the full set of groups, so the list is rebuilt; a
                           // deleted or renamed group would otherwise linger.
                           m_groupNames.clear();
                           for (const auto& doc : snapshot.docs())
                             m_groupNames.append({doc.id(), doc.data().name});
                           m_groupsLoaded = true;
                           refreshAudience();
                           emit changed();
                         },
                         [](const Error& error) {
                           qWarning().noquote()
                               << "InvitationCard _buildGroupsChild:" << error.message();
                         });
    }
    if (!m_groupsLoaded) {
      // Until the first snapshot arrives the text stays empty, so ids are not shown in place of
      // names.
      m_audienceText.clear();
    } else {
      QStringList names;
      if (a.groups.contains(QString::fromLatin1(kAll)))
        names.append(mrv::tr(QStringLiteral("allFriends")));
      // The loop runs over the member's groups, not over the activity's entries, so an id without
      // a matching group is left out. For [g2, all, g1] the names are all friends first, then g1
      // and g2 in snapshot order.
      for (const auto& [id, name] : m_groupNames)
        if (named.contains(id) && !name.isEmpty()) names.append(name);
      QStringList extras;
      if (a.allowGroupsFriendToSee) extras.append(mrv::tr(QStringLiteral("with_mutual_friends")));
      if (a.allowStrangersToSee) extras.append(mrv::tr(QStringLiteral("strangers")));
      m_audienceText =
          mrv::tr(QStringLiteral("broadcastGroupTemplate"), {names.join(QStringLiteral(", "))}) +
          QLatin1Char('(') + extras.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
  }
  Q_UNUSED(before)
}

// ---- Actions ----

void InvitationCardLogic::toggle() {
  if (m_activityId.isEmpty()) return;
  // Which card is expanded is the owner's state, so without an owner a tap does nothing.
  if (auto* owner = tab()) owner->toggleExpanded(m_activityId);
}

void InvitationCardLogic::recordWrittenStart(const DateTime& start) {
  if (auto* owner = tab()) owner->setLastWrittenStartedAt(m_activityId, start);
}

void InvitationCardLogic::requestDelete() {
  spawn(deleteActivity(false), QStringLiteral("deleteActivity"));
}

QCoro::Task<> InvitationCardLogic::deleteActivity(bool confirmed) {
  if (m_activityId.isEmpty() || !canDelete()) co_return;
  // The id is copied because the card may be gone or show another activity when the dialog is
  // answered. Nothing after this line reads a member.
  const QString id = m_activityId;
  if (!confirmed) {
    auto asking = OverlayService::instance().confirm(
        mrv::tr(QStringLiteral("activityDeleteDialogTitle")),
        mrv::tr(QStringLiteral("activityDeleteDialogBody")), mrv::tr(QStringLiteral("cancel")),
        mrv::tr(QStringLiteral("yes")));
    if (!(co_await std::move(asking))) co_return;
  }
  // The document is kept and only stamped as deleted. The shared web snapshot is removed after
  // that, so a failed write leaves it in place.
  auto writing = models::activitiesRef().doc(id).update({.deletedAt = DateTime::now(true)});
  co_await std::move(writing);
  auto removing = InvitationService::to().removeActivityWebShareSnapshot(id);
  co_await std::move(removing);
}

void InvitationCardLogic::requestRelease(bool on) {
  // The card is passed as a guarded pointer and a parameter, since a capture would not outlive
  // this call. Refusals are shown with their own text, whereas platform errors are recorded and
  // shown as the general one.
  auto run = [](QPointer<InvitationCardLogic> self, bool on) -> QCoro::Task<> {
    if (!self) co_return;
    try {
      if (on) {
        auto publishing = self->publish();
        co_await std::move(publishing);
      } else {
        auto unpublishing = self->unpublish();
        co_await std::move(unpublishing);
      }
    } catch (const std::exception& e) {
      if (!isPlatformError(e)) {
        toast(textOf(e));
        co_return;
      }
      // isPlatformError() is true only for an Error, so this cast cannot give null here.
      const auto* error = dynamic_cast<const Error*>(&e);
      recordNonFatalError(
          QStringLiteral("InvitationCard release: %1: %2").arg(error->code(), error->message()),
          {});
      toast(mrv::tr(QStringLiteral("unknownError")));
    }
  };
  spawn(run(QPointer<InvitationCardLogic>(this), on), QStringLiteral("_toggleRelease"));
}

QCoro::Task<> InvitationCardLogic::publish() {
  // A copy is used from here on, because live snapshots may replace m_record during the waits
  // below.
  Activity record = m_record;
  const QString id = m_activityId;
  const DateTime now = DateTime::now(true);
  // A weekly activity whose start is missing or past is first moved to its next occurrence. If
  // there is none, the record goes to the service unchanged.
  if (record.weeklyRepeat && !record.repeatOnWeekdays.isEmpty() && !id.isEmpty() &&
      (!record.startedAt || !record.startedAt->isAfter(now))) {
    if (const auto next = record.getNextOccurrenceAfter(now)) {
      const auto weekdays = InvitationService::weekdaysForNewStart(record, *next);
      auto moving = models::activitiesRef().doc(id).update(
          {.startedAt = *next, .repeatOnWeekdays = weekdays});
      co_await std::move(moving);
      // The copy follows the write, since releaseActivity() is given this copy and would otherwise
      // get the old start.
      record.startedAt = *next;
      // The weekdays are an optional field of the update; when the service leaves them absent, the
      // copy keeps its own.
      if (weekdays.isPresent()) record.repeatOnWeekdays = weekdays.value();
    }
  }
  auto releasing = InvitationService::to().releaseActivity(record);
  co_await std::move(releasing);
  const QPointer<InvitationCardLogic> alive(this);
  toast(mrv::tr(QStringLiteral("activityReleasedToast")));
  // toggleExpanded() would open a closed card, so it is called only when this one is the expanded
  // card.
  if (auto* owner = tab(); owner && owner->expandedId() == id) owner->toggleExpanded(id);
  const auto me = card::signedInUid();
  if (!me) co_return;
  try {
    // The record is read again so that the receivers and the content fingerprint are taken from
    // what the store holds after the release.
    auto rereading = models::activitiesRef().doc(id).get();
    const auto fresh = co_await std::move(rereading);
    if (fresh.exists() && fresh.data()) record = *fresh.data();
  } catch (const std::exception&) {
    // The published record will do.
  }
  auto finding = releaseReceivers(record, *me);
  const QStringList receivers = co_await std::move(finding);
  // The messaging service queues the notice to go out ten minutes on, so that unpublishing within
  // them stops it; it catches and logs its own failures.
  auto* messaging = ServiceRegistry::instance().tryFind<MessagingService>();
  // Without a messaging service the activity is still released; only the notices are left out.
  if (!messaging) co_return;
  const auto* members = ServiceRegistry::instance().tryFind<UserService>();
  auto queuing = messaging->scheduleActivityReleaseNotices(
      id, members ? members->username() : QString(), activityContentFingerprint(record), receivers);
  co_await std::move(queuing);
}

// Collects the uids to notify about a release: members of the named groups, or else the host's
// friends and followers, and in both cases the followers of linked venues. Both arguments are
// taken by value, so they stay valid in the coroutine's frame across the waits.
QCoro::Task<QStringList> InvitationCardLogic::releaseReceivers(Activity activity, QString hostUid) {
  QStringList receivers;
  // All sources go through this filter, so the host is left out and somebody found in two groups
  // is listed once.
  const auto add = [&](const QString& uid) {
    if (!uid.isEmpty() && uid != hostUid && !receivers.contains(uid)) receivers.append(uid);
  };
  // Without groups, or with the entry for all friends among them, the friend records are used, and
  // any named groups beside it are not read separately.
  if (!activity.groups.isEmpty() && !activity.groups.contains(QString::fromLatin1(kAll))) {
    for (const QString& groupId : std::as_const(activity.groups)) {
      auto reading = models::groupsRef().doc(groupId).get();
      const auto group = co_await std::move(reading);
      // A group that has been deleted since is skipped, and the remaining ones still count.
      if (!group.exists() || !group.data()) continue;
      for (const QString& uid : group.data()->users) add(uid);
    }
  } else {
    auto reading = models::friendsRef().whereUsers({.arrayContains = hostUid}).get();
    const auto edges = co_await std::move(reading);
    for (const auto& edge : edges.docs()) {
      const models::Friend& f = edge.data();
      // Those who follow the host hear of it; those the host only follows do not.
      if (const auto followee = f.followeeUidIfFollow(); followee && *followee != hostUid) continue;
      for (const QString& uid : f.users) add(uid);
    }
  }
  // Followers of the linked venues hear of it too, unless they muted the venue or turned such
  // notices off; without them the notice still goes to the audience.
  if (!activity.presenceIds.isEmpty()) {
    try {
      auto following = FollowedStoresService::to().receiverUidsForPresenceIds(activity.presenceIds);
      const QStringList followers = co_await std::move(following);
      for (const QString& uid : followers) add(uid);
    } catch (const std::exception& e) {
      qDebug().noquote() << "InvitationCard release: store followers failed: " + textOf(e);
    }
  }
  co_return receivers;
}

QCoro::Task<> InvitationCardLogic::unpublish(std::optional<bool> confirmed) {
  const Activity record = m_record;
  const QString id = m_activityId;
  // Cancelling needs a question when it affects somebody: the activity is running or rescheduled,
  // or a participant other than the host has joined.
  bool ask = record.state == ActivityState::ongoing || record.state == ActivityState::rescheduled ||
             std::any_of(record.participants.begin(), record.participants.end(),
                         [&](const QString& uid) { return uid != record.uid; });
  if (!ask) {
    try {
      // The query runs only when the record itself gave no reason to ask. If it fails, `ask` stays
      // false and the cancellation goes on without the question.
      auto checking = InvitationService::to().hasPendingJoinRequests(record);
      ask = co_await std::move(checking);
    } catch (const std::exception& e) {
      qDebug().noquote() << "检查待处理加入申请失败，按无申请处理:" << e.what();
    }
  }
  if (ask) {
    bool yes = confirmed.value_or(false);
    // No value means the dialog is shown; a given value answers in its place, and false then stops
    // the cancellation.
    if (!confirmed) {
      auto asking = OverlayService::instance().confirm(
          QString(), mrv::tr(QStringLiteral("cancelTheEventAlertBody")),
          mrv::tr(QStringLiteral("cancel")), mrv::tr(QStringLiteral("confirm")));
      yes = co_await std::move(asking);
    }
    if (!yes) co_return;
  }
  auto cancelling = InvitationService::to().cancelActivity(record);
  co_await std::move(cancelling);
  // The web snapshot is removed in the background, so the toast does not wait for it and a failure
  // there does not make the cancellation look failed.
  spawn(InvitationService::to().removeActivityWebShareSnapshot(id),
        QStringLiteral("deleteSharedActivity"));
  toast(mrv::tr(QStringLiteral("activityCanceled")));
}

void InvitationCardLogic::requestWeeklyRepeat(bool on) {
  spawn(setWeeklyRepeat(on), QStringLiteral("weeklyRepeat"));
}

QCoro::Task<> InvitationCardLogic::setWeeklyRepeat(bool on) {
  if (!weeklyEditable()) co_return;
  const QString id = m_activityId;
  const Activity record = m_record;
  if (!on) {
    // The chosen days are written back along with the switch, so turning it on again finds them.
    auto writing = models::activitiesRef().doc(id).update(
        {.weeklyRepeat = false, .repeatOnWeekdays = record.repeatOnWeekdays});
    co_await std::move(writing);
    co_return;
  }
  QList<qint64> local = localWeekdays();
  const DateTime now = DateTime::now(true);
  if (local.isEmpty()) {
    // With no day chosen, the local weekday of the start is taken, or today's when there is no
    // start. The list is therefore not empty in the steps below.
    const DateTime reference = record.startedAt.value_or(now).toLocal();
    local = {reference.toQDateTime().date().dayOfWeek()};
  }
  DateTime start;
  QList<qint64> stored;
  if (!record.startedAt) {
    // Without a start, the first chosen day from today on is taken at noon local time. On a
    // Wednesday with Monday and Friday chosen, that is Friday at 12:00, then converted to UTC.
    const QDate day =
        card::firstMatchingWeekdayOnOrAfter(now.toLocal().toQDateTime().date(), local);
    start = DateTime::fromQDateTime(QDateTime(day, QTime(12, 0))).toUtc();
    stored = InvitationService::storedWeekdays(local, start);
  } else {
    // An existing start moves to the next occurrence after now on the chosen days. If none is
    // found, the start stays where it is.
    start =
        Activity::nextOccurrenceAfter(now, record.startedAt, true,
                                      InvitationService::storedWeekdays(local, *record.startedAt))
            .value_or(*record.startedAt)
            .toUtc();
    // Stored against the start they are written with, as every start change does.
    stored = InvitationService::storedWeekdays(local, start);
  }
  auto writing = models::activitiesRef().doc(id).update(
      {.startedAt = start, .weeklyRepeat = true, .repeatOnWeekdays = stored});
  co_await std::move(writing);
  // Remembered only after the write succeeded, so that baseStart() uses the new start before the
  // snapshot arrives; apply() clears it then.
  recordWrittenStart(start);
}

void InvitationCardLogic::requestToggleWeekday(int localDay) {
  spawn(toggleWeekday(localDay), QStringLiteral("repeatOnWeekdays"));
}

QCoro::Task<> InvitationCardLogic::toggleWeekday(int localDay) {
  // Days outside 1 to 7 are refused here, before they can reach the stored list.
  if (!weeklyEditable() || localDay < 1 || localDay > 7) co_return;
  QList<qint64> local = localWeekdays();
  if (local.contains(localDay)) {
    // The last chosen day stays.
    if (local.size() < 2) co_return;
    local.removeAll(localDay);
  } else {
    local.append(localDay);
    // A new day is appended at the end, so sorting restores the ascending order: [1, 5] with 3
    // added becomes [1, 3, 5].
    std::sort(local.begin(), local.end());
  }
  // The local days are converted back with the same reference that localWeekdays() uses, the start
  // or else the present time, so that reading and writing match.
  const QList<qint64> stored =
      InvitationService::storedWeekdays(local, m_record.startedAt.value_or(DateTime::now(true)));
  auto writing = models::activitiesRef().doc(m_activityId).update({.repeatOnWeekdays = stored});
  co_await std::move(writing);
}

void InvitationCardLogic::requestSkipJoinApproval(bool on) {
  auto run = [](QPointer<InvitationCardLogic> self, bool on) -> QCoro::Task<> {
    if (!self) co_return;
    try {
      auto writing = self->setSkipJoinApproval(on);
      co_await std::move(writing);
    } catch (const std::exception& e) {
      // The write may end after the card has gone; its failure is then not shown.
      if (self) toast(textOf(e));
    }
  };
  spawn(run(QPointer<InvitationCardLogic>(this), on), QStringLiteral("skipJoinApproval"));
}

bool InvitationCardLogic::isStay() const {
  return models::StayDetails::isStay(m_record);
}

QVariantMap InvitationCardLogic::stayDetails() const {
  return StayDetailsRowsLogic::detailsOf(m_record);
}

QVariant InvitationCardLogic::maxParticipants() const {
  return StayDetailsRowsLogic::maxParticipantsOf(m_record);
}

void InvitationCardLogic::requestStayDetails(const QVariantMap& details) {
  // The rows logic serves here as a converter from the view's map to StayDetails. The result is
  // passed by value, so the coroutine does not depend on this local object.
  StayDetailsRowsLogic rows;
  rows.setDetails(details);
  auto run = [](QPointer<InvitationCardLogic> self, models::StayDetails stay) -> QCoro::Task<> {
    if (!self) co_return;
    try {
      auto writing = self->setStayDetails(stay);
      co_await std::move(writing);
    } catch (const std::exception& e) {
      if (self) toast(textOf(e));
    }
  };
  spawn(run(QPointer<InvitationCardLogic>(this), rows.stay()), QStringLiteral("stayDetails"));
}

QCoro::Task<> InvitationCardLogic::setStayDetails(models::StayDetails details) {
  if (m_activityId.isEmpty()) co_return;
  auto writing =
      models::activitiesRef().doc(m_activityId).update({.listingDetails = details.toMap()});
  co_await std::move(writing);
}

QCoro::Task<> InvitationCardLogic::setSkipJoinApproval(bool on) {
  if (m_activityId.isEmpty()) co_return;
  auto writing = models::activitiesRef().doc(m_activityId).update({.skipJoinApproval = on});
  co_await std::move(writing);
}

void InvitationCardLogic::requestToggleVisible() {
  // The same condition that the view uses to enable the switch, tested again so that a full
  // activity is not toggled by a direct call.
  if (!visibilityEnabled()) return;
  spawn(InvitationService::to().toggleVisible(m_record), QStringLiteral("toggleVisible"));
}

void InvitationCardLogic::requestAddVenue() {
  spawnToastingFailure(addVenue(), QStringLiteral("_openCommercialPresencePickerForActivity"));
}

QCoro::Task<> InvitationCardLogic::addVenue() {
  if (m_activityId.isEmpty() || !isHost()) co_return;
  const QString id = m_activityId;
  const QPointer<InvitationCardLogic> alive(this);
  auto searching = VenueSearchLogic::show();
  const auto venue = co_await std::move(searching);
  // The list is checked against the current record, which may have changed during the search; a
  // venue already linked needs no write.
  if (!alive || !venue || m_record.presenceIds.contains(venue->id)) co_return;
  // Created after the search has ended and kept until the coroutine returns, so it spans the write
  // and not the time spent in the search.
  LoadingScope loading;
  // An array union: a venue linked meanwhile by another device stays.
  auto writing =
      models::globalDocumentStore()
          ->doc(QStringLiteral("activities/") + id)
          .update(MapValue{{QStringLiteral("presence_ids"),
                            Value(platform::store::FieldValue::arrayUnion({Value(venue->id)}))}});
  co_await std::move(writing);
}

void InvitationCardLogic::requestManageVenues() {
  const QStringList venues = presenceIds();
  // With a single venue there is nothing to pick from, so the removal question comes at once
  // instead of the sheet.
  if (venues.size() == 1) {
    requestRemoveVenue(venues.first());
    return;
  }
  spawnToastingFailure(manageVenues(), QStringLiteral("_openCommercialPresenceManageSheet"));
}

QCoro::Task<> InvitationCardLogic::manageVenues() {
  const QStringList venues = presenceIds();
  if (venues.isEmpty() || !isHost()) co_return;
  const QPointer<InvitationCardLogic> alive(this);
  auto showing = card::showEditor(QStringLiteral("VenueManageSheet.qml"),
                                  new VenueManageSheetLogic(venues, this), 0.8);
  // The sheet answers with a map: "remove" holds a venue id, "add" is true to start a search.
  // Closing it without a choice gives an empty map, and nothing happens.
  const QVariantMap chosen = (co_await std::move(showing)).toMap();
  if (!alive) co_return;
  const QString removing = chosen.value(QStringLiteral("remove")).toString();
  if (!removing.isEmpty()) {
    // Passing false keeps the confirmation, as picking a venue in the sheet is not yet consent to
    // remove it.
    auto asking = removeVenue(removing, false);
    co_await std::move(asking);
  } else if (chosen.value(QStringLiteral("add")).toBool()) {
    auto adding = addVenue();
    co_await std::move(adding);
  }
}

void InvitationCardLogic::requestRemoveVenue(const QString& venueId) {
  spawnToastingFailure(removeVenue(venueId, false),
                       QStringLiteral("_confirmRemoveCommercialPresenceFromActivity"));
}

QCoro::Task<> InvitationCardLogic::removeVenue(QString venueId, bool confirmed) {
  if (m_activityId.isEmpty() || !isHost()) co_return;
  const QString id = m_activityId;
  const QPointer<InvitationCardLogic> alive(this);
  if (!confirmed) {
    auto asking = card::confirmVenueRemoval(venueId);
    // A card that went away while the question was open cancels the removal, even after a yes.
    if (!(co_await std::move(asking)) || !alive) co_return;
  }
  // An array removal: a venue added meanwhile by another device stays.
  auto writing =
      models::globalDocumentStore()
          ->doc(QStringLiteral("activities/") + id)
          .update(MapValue{{QStringLiteral("presence_ids"),
                            Value(platform::store::FieldValue::arrayRemove({Value(venueId)}))}});
  co_await std::move(writing);
}

void InvitationCardLogic::requestShare() {
  spawn(share(), QStringLiteral("_copyDocumentToActivitiesWeb"));
}

// Writes the public web copy first and opens the share sheet only when that copy was written. An
// empty result means there was no id, the activity is gone, or the copy could not be read back;
// only the last of these shows a toast.
QCoro::Task<QString> InvitationCardLogic::share() {
  const QString id = m_activityId;
  if (id.isEmpty()) co_return QString();
  auto copying = card::writeWebCopy(id);
  switch (co_await std::move(copying)) {
    case card::WebCopyResult::ActivityGone:
      co_return QString();
    case card::WebCopyResult::NotReadBack:
      toast(QStringLiteral("Failed to share, Please try again!"));
      co_return QString();
    case card::WebCopyResult::Written:
      break;
  }
  models::Activity activity = m_record;
  // The record may have come without its id, so the copy given to the sheet gets the one that was
  // just written to the web.
  activity.id = id;
  auto sharing = ProfileShareSheet::openForActivity(std::move(activity), this);
  co_return co_await std::move(sharing);
}

void InvitationCardLogic::openEditor(const QString& which) {
  if (m_activityId.isEmpty()) return;
  card::openEditorSheet(which, m_record, this);
}

InvitationCardsOwner* invitationCardsOwnerOf(const QObject* context) {
  // Walks up the QObject parents, starting with the context itself, to the nearest card and uses
  // that card's owner, so an editor created under a card finds the same list. That owner may be
  // null; the registered one is used only when no card is found.
  for (const QObject* at = context; at; at = at->parent()) {
    if (const auto* card = qobject_cast<const InvitationCardLogic*>(at)) return card->tab();
  }
  return registeredInvitationCardsOwner();
}

}  // namespace mrv
